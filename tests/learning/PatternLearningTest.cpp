/*
 * Checks how patterns are learned from a template performance. Events are written as a one-track
 * file, read back and prepared into one track. That track is cut into segments matched to a token
 * list in order, and the result is compared as a Library against the patterns expected for each
 * token. The cases expect 1920-tick segments, note starts given as offsets from their segment's
 * start, and a note with no matching end lasting 960 ticks. The TemplateTrack tests check
 * preparation on its own: it links note ends, keeps only the first track, and gives an empty track
 * for a file with none.
 */
#include "NamedCases.h"
#include "StageTestSupport.h"

namespace
{
using namespace stagetest;

// Learns from a one-track template file written from `events`.
Library learnFromFile(const QStringList& tokens, const Track& events)
{
    juce::MidiFile file;
    EXPECT_TRUE(readMidiFile(midiFileBytes({events}), file));
    // Each case goes through the whole path, so a failure may come from writing, reading,
    // preparation or learning. The EXPECT_TRUE on the read only reports, and learning still runs
    // on whatever was read.
    return learnedLibrary(learnPatterns(prepareTemplateTrack(file), tokens));
}

struct LearningCase : testsupport::Named
{
    QStringList tokens;
    Track events;
    // Maps each token to its list of patterns, one per segment that had learnable events, in
    // segment order.
    Library learned;
};

class LearningCases : public ::testing::TestWithParam<LearningCase>
{
};

TEST_P(LearningCases, LearnsPatterns)
{
    EXPECT_EQ(learnFromFile(GetParam().tokens, GetParam().events), GetParam().learned);
}

// Worked from the first case: note 60 starts at 1919, the last tick of segment A, and ends at
// 2000, so its length is 81 even though it crosses into B. Note 62 at 1920 is offset 0 in B with
// length 2400 - 1920 = 480. Likewise, in ConsecutiveSegmentsOfOneToken the start at 1970 lies 50
// ticks into the second A, and in TokenRecurringFarLater the note at 3 * 1920 + 7 has no end and
// so lasts 960.
const LearningCase learningCases[] = {
    {"LastTickOfASegmentAndFirstOfTheNext",
     {"A", "B"},
     {noteOn(1919, 1, 60, 100), noteOn(1920, 1, 62, 90), noteOff(2000, 1, 60), noteOff(2400, 1, 62)},
     {{"A", {{noteAt(1919, 60, 100, 81)}}}, {"B", {{noteAt(0, 62, 90, 480)}}}}},

    // Only note starts and pedal events are learned; nothing else is stored,
    // however far into later segments it lies.
    {"OtherEventsAreNotLearned",
     {"A", "B", "C", "D"},
     {{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      noteOn(0, 1, 60, 100),
      controller(10, 1, 7, 100),
      noteOff(100, 1, 60),
      {200, {0xC0, 0x05}},
      {300, {0xE0, 0x00, 0x40}},
      {400, {0xA0, 0x3C, 0x10}},
      {500, {0xD0, 0x20}},
      noteOn(4000, 1, 64, 0),
      noteOff(5000, 2, 65),
      controller(6000, 1, 1, 64),
      controller(6100, 1, 66, 127),
      {6200, {0xFF, 0x01, 0x02, 'h', 'i'}}},
     {{"A", {{noteAt(0, 60, 100, 100)}}}}},

    {"AnyChannelAndPedalFields",
     {"A"},
     {noteOn(0, 10, 36, 110), pedal(5, 5, 127), noteOff(240, 10, 36), pedal(1500, 16, 0)},
     {{"A", {{noteAt(0, 36, 110, 240), pedalAt(5, 127), pedalAt(1500, 0)}}}}},

    {"VelocityZeroEndsANote",
     {"A"},
     {noteOn(100, 1, 60, 80), noteOn(800, 1, 60, 0)},
     {{"A", {{noteAt(100, 60, 80, 700)}}}}},

    // An end on another channel is not this note's end.
    {"NoteWithoutEndLastsHalfASegment",
     {"A"},
     {noteOn(480, 1, 60, 80), noteOff(600, 2, 60)},
     {{"A", {{noteAt(480, 60, 80, 960)}}}}},

    {"NoteRestartedBeforeItsEnd",
     {"A"},
     {noteOn(0, 1, 60, 100), noteOn(300, 1, 60, 90), noteOff(900, 1, 60)},
     {{"A", {{noteAt(0, 60, 100, 300), noteAt(300, 60, 90, 600)}}}}},

    // The file gives the new start before the old end at tick 480; the end
    // still belongs to the first note.
    {"EndAndStartOnOneTick",
     {"A"},
     {noteOn(0, 1, 60, 100), noteOn(480, 1, 60, 90), noteOff(480, 1, 60), noteOff(960, 1, 60)},
     {{"A", {{noteAt(0, 60, 100, 480), noteAt(480, 60, 90, 480)}}}}},

    {"NoteSoundingIntoTheNextSegment",
     {"A", "B"},
     {noteOn(1900, 1, 60, 100), noteOn(2000, 1, 62, 70), noteOff(2100, 1, 62), noteOff(2700, 1, 60)},
     {{"A", {{noteAt(1900, 60, 100, 800)}}}, {"B", {{noteAt(80, 62, 70, 100)}}}}},

    {"EventsOfOneTickKeepFileOrder",
     {"A"},
     {noteOn(100, 1, 64, 1), pedal(100, 1, 127), noteOn(100, 1, 60, 2), noteOn(100, 1, 67, 3), noteOff(500, 1, 64),
      noteOff(500, 1, 60), noteOff(500, 1, 67)},
     {{"A", {{noteAt(100, 64, 1, 400), pedalAt(100, 127), noteAt(100, 60, 2, 400), noteAt(100, 67, 3, 400)}}}}},

    {"ConsecutiveSegmentsOfOneToken",
     {"A", "A"},
     {noteOn(100, 1, 60, 100), noteOff(200, 1, 60), noteOn(1970, 1, 62, 100), noteOff(2070, 1, 62)},
     {{"A", {{noteAt(100, 60, 100, 100)}, {noteAt(50, 62, 100, 100)}}}}},

    // A segment without learnable events leaves its token's list alone.
    {"SilentSegmentAddsNoPattern",
     {"A", "A", "A"},
     {noteOn(100, 1, 60, 100), noteOff(200, 1, 60), noteOn(3840, 1, 62, 100), noteOff(3940, 1, 62)},
     {{"A", {{noteAt(100, 60, 100, 100)}, {noteAt(0, 62, 100, 100)}}}}},

    {"TokenFirstOnASilentSegment",
     {"A", "B", "A"},
     {noteOn(1920, 1, 60, 100), noteOff(2020, 1, 60), noteOn(3850, 1, 62, 100), noteOff(3950, 1, 62)},
     {{"B", {{noteAt(0, 60, 100, 100)}}}, {"A", {{noteAt(10, 62, 100, 100)}}}}},

    {"AlternatingTokens",
     {"A", "B", "A", "B"},
     {pedal(0, 1, 127), pedal(1920, 1, 126), pedal(3840, 1, 125), pedal(5760, 1, 124), pedal(5761, 1, 0)},
     {{"A", {{pedalAt(0, 127)}, {pedalAt(0, 125)}}}, {"B", {{pedalAt(0, 126)}, {pedalAt(0, 124), pedalAt(1, 0)}}}}},

    // The segments in between (with their own tokens) are closed one by one.
    {"TokenRecurringFarLater",
     numberedTokens(41, "X", {3, 40}),
     {noteOn(3 * 1920 + 7, 1, 50, 100), pedal(10 * 1920 + 8, 1, 90), noteOn(40 * 1920 + 9, 1, 52, 100),
      noteOff(40 * 1920 + 19, 1, 52)},
     {{"X", {{noteAt(7, 50, 100, 960)}, {noteAt(9, 52, 100, 10)}}}, {"t10", {{pedalAt(8, 90)}}}}},

    {"SegmentsWithoutTokenAreNotLearned",
     {"A", "B"},
     {noteOn(0, 1, 60, 100), noteOn(1920, 1, 62, 100), noteOn(3840, 1, 64, 100), pedal(7 * 1920, 1, 127)},
     {{"A", {{noteAt(0, 60, 100, 960)}}}, {"B", {{noteAt(0, 62, 100, 960)}}}}},

    {"NoTokensLearnNothing", {}, {noteOn(0, 1, 60, 100), noteOff(10, 1, 60)}, {}},
};

PALIMORA_NAMED_CASES(Learning, LearningCases, learningCases);

// The ends must be linked by preparation itself, not only by a reader that
// happened to do it.
TEST(TemplateTrack, PreparationLinksNoteEnds)
{
    juce::MidiFile file;
    // Read with false as the reader's last argument; the next assertion shows this leaves the
    // start without a linked end, which is the situation preparation must handle.
    ASSERT_TRUE(readMidiFile(midiFileBytes({{noteOn(10, 1, 60, 100), noteOff(250, 1, 60)}}), file, false));
    ASSERT_EQ(file.getTrack(0)->getEventPointer(0)->noteOffObject, nullptr);

    const juce::MidiMessageSequence track = prepareTemplateTrack(file);
    ASSERT_EQ(track.getNumEvents(), 3); // note start, note end, end of track
    ASSERT_NE(track.getEventPointer(0)->noteOffObject, nullptr);
    // The linked end at 250 gives the learned length 250 - 10 = 240 checked below.
    EXPECT_EQ(track.getEventPointer(0)->noteOffObject->message.getTimeStamp(), 250.0);

    EXPECT_EQ(learnedLibrary(learnPatterns(track, QStringList{"A"})), (Library{{"A", {{noteAt(10, 60, 100, 240)}}}}));
}

TEST(TemplateTrack, OnlyTheFirstTrackIsLearned)
{
    // The second track would start a note in segment B at 1920. Since only the first track is
    // kept, B learns nothing, and the prepared track holds just the start, end and end-of-track
    // events.
    const Track first{noteOn(0, 1, 60, 100), noteOff(100, 1, 60)};
    const Track second{noteOn(0, 2, 70, 100), noteOn(1920, 2, 72, 100)};
    juce::MidiFile file;
    ASSERT_TRUE(readMidiFile(midiFileBytes({first, second}, 1), file));

    const juce::MidiMessageSequence track = prepareTemplateTrack(file);
    EXPECT_EQ(track.getNumEvents(), 3);

    EXPECT_EQ(learnedLibrary(learnPatterns(track, QStringList{"A", "B"})),
              (Library{{"A", {{noteAt(0, 60, 100, 100)}}}}));
}

TEST(TemplateTrack, FileWithoutTracksGivesAnEmptyTrack)
{
    // A default MidiFile has no tracks, so there is no first track to take.
    const juce::MidiFile file;
    const juce::MidiMessageSequence track = prepareTemplateTrack(file);
    EXPECT_EQ(track.getNumEvents(), 0);

    // An empty track yields an empty library even with a token to learn for.
    EXPECT_TRUE(learnedLibrary(learnPatterns(track, QStringList{"A"})).empty());
}
}
