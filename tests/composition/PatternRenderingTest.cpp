#include "CompositionTestSupport.h"
#include "NamedCases.h"

namespace
{
using namespace stagetest;

TimedMessage on(double tick, int note, int velocity)
{
    return {tick, {0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)}};
}

TimedMessage off(double tick, int note)
{
    return {tick, {0x80, static_cast<std::uint8_t>(note), 0x00}};
}

TimedMessage pedalEvent(double tick, int value)
{
    return {tick, {0xB0, 0x40, static_cast<std::uint8_t>(value)}};
}

// One PatternNote rendered with a chosen timing offset.
struct RenderCase : testsupport::Named
{
    PatternNote event;
    int delay;
    int segmentStart;
    int transposition;
    std::vector<TimedMessage> rendered;
};

class RenderCases : public CompositionTables, public ::testing::WithParamInterface<RenderCase>
{
};

TEST_P(RenderCases, RendersOneEvent)
{
    const RenderCase& c = GetParam();
    ASSERT_TRUE(forceDraws({{1, 0}, {30, c.delay}}));

    juce::MidiMessageSequence sequence;
    EXPECT_EQ(playPattern(c.segmentStart, sequence, {Pattern{c.event}}, random, c.transposition), 0);
    EXPECT_EQ(messagesOf(sequence), c.rendered);
}

const RenderCase renderCases[] = {
    {"NoteInsideItsSegment", noteAt(100, 60, 100, 480), 7, 3840, 0, {on(3947, 60, 100), off(4427, 60)}},
    {"NoteCutAtTheSegmentsLastTick", noteAt(1500, 60, 100, 960), 10, 0, 0, {on(1510, 60, 100), off(1919, 60)}},
    {"CutIsRelativeToTheSegment", noteAt(1500, 60, 100, 960), 10, 5760, 0, {on(7270, 60, 100), off(7679, 60)}},
    {"NoteEndingOnTheLastTickIsKept", noteAt(1400, 60, 100, 500), 19, 0, 0, {on(1419, 60, 100), off(1919, 60)}},
    {"ShortNoteStartingOnTheLastTick", noteAt(1900, 60, 100, 5), 19, 1920, 0, {on(3839, 60, 100), off(3839, 60)}},
    {"LongNoteStartingOnTheLastTick", noteAt(1900, 60, 100, 2000), 19, 0, 0, {on(1919, 60, 100), off(1919, 60)}},
    {"ZeroLengthNote", noteAt(100, 60, 100, 0), 5, 0, 0, {on(105, 60, 100), off(105, 60)}},
    {"NoteStartingPastTheLastTickIsLeftOut", noteAt(1900, 60, 100, 100), 29, 0, 0, {}},
    {"LongNoteStartingPastTheLastTickIsLeftOut", noteAt(1900, 60, 100, 2000), 29, 0, 0, {}},
    {"NegativeLengthIsLeftOut", noteAt(100, 60, 100, -10), 0, 0, 0, {}},
    {"TransposedUpPastTheTopWraps", noteAt(0, 125, 100, 100), 0, 0, 7, {on(0, 4, 100), off(100, 4)}},
    {"TransposedDownPastTheBottomWraps", noteAt(0, 2, 100, 100), 0, 0, -4, {on(0, 126, 100), off(100, 126)}},
    {"TransposedInRange", noteAt(0, 60, 100, 100), 3, 0, -4, {on(3, 56, 100), off(103, 56)}},
    {"VelocityCappedAt127", noteAt(0, 60, 200, 100), 0, 0, 0, {on(0, 60, 127), off(100, 60)}},
    {"PedalIsNotTransposed", pedalAt(300, 127), 4, 1920, 5, {pedalEvent(2224, 127)}},
    {"PedalReleaseValue", pedalAt(0, 0), 0, 0, 0, {pedalEvent(0, 0)}},
    // Pedal events are not held to the segment: this one lands 24 ticks into
    // the next.
    {"PedalMaySpillIntoTheNextSegment", pedalAt(1914, 127), 29, 3840, 0, {pedalEvent(5783, 127)}},
};

PALIMORA_NAMED_CASES(Rendering, RenderCases, renderCases);

using Rendering = CompositionTables;

// Every event draws its own offset, in Pattern order, whether it is a pedal
// event, a note left out or a note played.
TEST_F(Rendering, EveryEventDrawsItsOwnDelayInOrder)
{
    const Pattern pattern{pedalAt(10, 127), noteAt(1900, 61, 90, 50), noteAt(200, 62, 80, 100), pedalAt(1500, 0)};
    std::uint32_t seed = 0;
    ASSERT_TRUE(forceDraws({{1, 0}, {30, 5}, {30, 29}, {30, 12}, {30, 3}}, &seed));

    juce::MidiMessageSequence sequence;
    playPattern(0, sequence, {pattern}, random, 0);
    EXPECT_EQ(messagesOf(sequence),
              (std::vector<TimedMessage>{pedalEvent(15, 127), on(212, 62, 80), off(312, 62), pedalEvent(1503, 0)}));
    const int following = random.next(); // before valueAfter re-seeds
    EXPECT_EQ(following, valueAfter(seed, 5));
}

TEST_F(Rendering, PicksOnePatternByItsDraw)
{
    const QList<Pattern> patterns{
        {noteAt(0, 60, 100, 10)}, {noteAt(0, 62, 100, 10), noteAt(5, 63, 100, 10)}, {noteAt(0, 64, 100, 10)}};
    const int firstNotes[] = {60, 62, 64};
    for (int choice = 0; choice < 3; ++choice)
    {
        SCOPED_TRACE(choice);
        ASSERT_TRUE(forceDraws({{3, choice}, {30, 0}, {30, 0}}));

        juce::MidiMessageSequence sequence;
        EXPECT_EQ(playPattern(0, sequence, patterns, random, 0), choice);
        ASSERT_GE(sequence.getNumEvents(), 2);
        EXPECT_EQ(sequence.getEventPointer(0)->message.getNoteNumber(), firstNotes[choice]);
        EXPECT_EQ(sequence.getNumEvents(), choice == 1 ? 4 : 2);
    }
}

TEST_F(Rendering, NoPatternsAddAndDrawNothing)
{
    random.seed(12345);
    juce::MidiMessageSequence sequence;
    EXPECT_EQ(playPattern(0, sequence, {}, random, 0), -1);
    EXPECT_EQ(sequence.getNumEvents(), 0);
    const int following = random.next(); // before valueAfter re-seeds
    EXPECT_EQ(following, valueAfter(12345, 0));
}

// Notes ending from a given tick of the segment on, cut ones among them,
// ring on to a later tick; the others, and notes starting too late, are
// rendered as ever, with the same draws.
TEST_F(Rendering, NotesEndingLateCanRingOn)
{
    const Pattern pattern{noteAt(0, 48, 70, 1950), noteAt(1500, 64, 90, 199), noteAt(1600, 65, 90, 50),
                          noteAt(1900, 67, 90, 100)};
    std::uint32_t seed = 0;
    ASSERT_TRUE(forceDraws({{30, 3}, {30, 1}, {30, 0}, {30, 29}}, &seed));

    juce::MidiMessageSequence sequence;
    addPlayedEvents(sequence, performPattern(3840, pattern, random, 0, 1700, 2500));
    EXPECT_EQ(messagesOf(sequence), (std::vector<TimedMessage>{on(3843, 48, 70), on(5341, 64, 90), on(5440, 65, 90),
                                                               off(5490, 65), off(6340, 48), off(6340, 64)}));
    const int following = random.next(); // before valueAfter re-seeds
    EXPECT_EQ(following, valueAfter(seed, 4));
}

// Where the template lets notes sound past their segment's end, a long note
// keeps its length up to that tick and is cut there; a note starting past the
// segment's last tick is still left out, and ringing from a tick of the
// segment on applies only to notes ending within it.
TEST_F(Rendering, NotesMaySoundOnAsFarAsTheyAreLet)
{
    const Pattern pattern{noteAt(1500, 60, 100, 960), noteAt(1000, 62, 90, 5000), noteAt(1900, 64, 80, 100),
                          noteAt(0, 65, 70, 1800)};
    ASSERT_TRUE(forceDraws({{30, 10}, {30, 0}, {30, 29}, {30, 5}}));

    juce::MidiMessageSequence sequence;
    addPlayedEvents(sequence, performPattern(1920, pattern, random, 0, 1700, 1900, 3839));
    EXPECT_EQ(messagesOf(sequence), (std::vector<TimedMessage>{on(1925, 65, 70), on(2920, 62, 90), on(3430, 60, 100),
                                                               off(3820, 65), off(4390, 60), off(5759, 62)}));
}

// Rendering adds to what is there: an event landing on the tick of an
// existing one goes after it, and a note's start precedes its end.
TEST_F(Rendering, SpilledPedalPrecedesTheNextSegmentsEventOnItsTick)
{
    ASSERT_TRUE(forceDraws({{1, 0}, {30, 29}, {1, 0}, {30, 0}}));

    juce::MidiMessageSequence sequence;
    playPattern(0, sequence, {Pattern{pedalAt(1914, 127)}}, random, 0);
    playPattern(1920, sequence, {Pattern{noteAt(23, 60, 100, 100)}}, random, 0);
    EXPECT_EQ(messagesOf(sequence),
              (std::vector<TimedMessage>{pedalEvent(1943, 127), on(1943, 60, 100), off(2043, 60)}));
}
}
