#include <algorithm>

#include "ChordWalk.h"
#include "CompositionTestSupport.h"
#include "Ending.h"
#include "NamedCases.h"

namespace
{
using namespace stagetest;

// ---- Finding the template's last segments ----------------------------------

struct LastSegmentsCase : testsupport::Named
{
    QStringList text;                 // the chord tokens
    std::map<std::string, int> sizes; // how many Patterns each token has
    int count;
    std::vector<std::pair<std::string, int>> last; // token and Pattern index
};

class LastSegmentsCases : public CompositionTables, public ::testing::WithParamInterface<LastSegmentsCase>
{
};

TEST_P(LastSegmentsCases, FollowTheChordTextThroughTheLearnedPatterns)
{
    const LastSegmentsCase& c = GetParam();
    model.tokens = c.text;
    Library library;
    for (const auto& [token, size] : c.sizes)
        for (int k = 0; k < size; ++k)
            library[token].push_back({noteAt(0, 60 + k, 90, 10)});
    model.patterns = libraryOf(library);

    std::vector<std::pair<std::string, int>> last;
    for (const TemplateSegment& segment : lastTemplateSegments(model, c.count))
        last.emplace_back(segment.token.toStdString(), segment.pattern);
    EXPECT_EQ(last, c.last);
}

const LastSegmentsCase lastSegmentsCases[] = {
    {"TheLastFourInTemplateOrder", {"A", "B", "A", "C", "A"}, {{"A", 3}, {"B", 1}, {"C", 1}}, 4,
     {{"B", 0}, {"A", 1}, {"C", 0}, {"A", 2}}},
    {"FewerAskedFor", {"A", "B", "A", "C", "A"}, {{"A", 3}, {"B", 1}, {"C", 1}}, 2, {{"C", 0}, {"A", 2}}},
    // Tokens past the template's end label nothing learned: their
    // occurrence has no Pattern, even where the token has Patterns.
    {"LabelsPastTheTemplateAreLeftOut", {"A", "B", "A", "|", "B", "A", "C"}, {{"A", 2}, {"B", 1}}, 4,
     {{"A", 0}, {"B", 0}, {"A", 1}}},
    {"NothingLearnedNothingFound", {"A", "B"}, {}, 4, {}},
    {"NoneAskedFor", {"A", "B"}, {{"A", 1}, {"B", 1}}, 0, {}},
};

PALIMORA_NAMED_CASES(Ending, LastSegmentsCases, lastSegmentsCases);

// ---- The walk with an ending, on small tables ------------------------------

// Six tokens of one Pattern each, every one followed by "A"; the template's
// last four segments are C, D, E and F, and F's note is long enough to ring.
class EndingWalk : public WalkTables
{
protected:
    void SetUp() override
    {
        WalkTables::SetUp();
        model.tokens = QStringList{"A", "B", "C", "D", "E", "F"};
        for (const QString& t : model.tokens)
            model.successors[t] = QStringList{"A"};
        givePatterns(model.tokens);
        model.patterns[QStringLiteral("F")][0][0].length = 1920;
        model.closing = lastTemplateSegments(model, closingSegments);
    }

    static double seconds(int ticks, int tempo) { return ticks * (tempo / 1e6) / quarterTicks; }
};

TEST_F(EndingWalk, TheLastTwoBarsCloseRingAndLift)
{
    WalkOptions ending;
    ending.ending = true;
    const struct
    {
        int beats;
        std::vector<std::string> closing;
    } cases[] = {{1, {"E", "F"}}, {2, {"C", "D", "E", "F"}}, {3, {"C", "D", "E", "F"}}, {5, {"C", "D", "E", "F"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.beats);
        const int segments = 2 * c.beats;
        const int walked = segments - static_cast<int>(c.closing.size());
        const int pieceEnd = segments * segmentTicks;
        std::uint32_t seed = 0;
        ASSERT_TRUE(forceDraws({{10, 4}}, &seed));
        juce::MidiMessageSequence sequence;
        const WalkReport report = walk(c.beats, sequence, ending);

        // Walked segments draw four times each, closing segments once (the
        // timing offset of their one note).
        const int following = random.next(); // before valueAfter re-seeds
        EXPECT_EQ(following, valueAfter(seed, 3 + 4 * walked + static_cast<int>(c.closing.size())));
        const std::vector<std::string> played = playedTokens(sequence);
        ASSERT_EQ(played.size(), static_cast<std::size_t>(segments));
        EXPECT_EQ(std::vector<std::string>(played.begin() + walked, played.end()), c.closing);
        std::vector<std::string> reported;
        for (const PlayedSegment& segment : report.segments)
            reported.push_back(report.tokenOf(segment).toStdString());
        EXPECT_EQ(reported, played);

        // The ritardando: tempo events every eighth of the last bar, ever
        // slower, the last beat at least 1.3 times the piece's.
        const int tempo = tempoOfIndex(4);
        std::vector<std::pair<double, int>> tempos;
        for (const auto* event : sequence)
            if (event->message.isTempoMetaEvent())
                tempos.emplace_back(event->message.getTimeStamp(), tempoOf(event->message));
        ASSERT_EQ(tempos.size(), 9u);
        EXPECT_EQ(tempos[0], std::make_pair(0.0, tempo));
        for (int e = 1; e <= 8; ++e)
        {
            EXPECT_EQ(tempos[e].first, pieceEnd - 2 * segmentTicks + (e - 1) * eighthTicks);
            EXPECT_GT(tempos[e].second, tempos[e - 1].second);
        }
        const double lastBeat = seconds(eighthTicks, tempos[7].second) + seconds(eighthTicks, tempos[8].second);
        EXPECT_GE(lastBeat, 1.3 * seconds(quarterTicks, tempo));
        EXPECT_EQ(report.tempo, tempo);
        std::vector<std::pair<double, int>> reportedTempos{{0.0, report.tempo}};
        for (const TempoChange& change : report.tempoChanges)
            reportedTempos.emplace_back(static_cast<double>(change.tick), change.microsecondsPerQuarter);
        EXPECT_EQ(reportedTempos, tempos);

        // The final chord sounds on under the pedal; keys and pedal are lifted
        // together 1 to 2 seconds after the last bar, the piece's last event.
        const juce::MidiMessage& lift = sequence.getEventPointer(sequence.getNumEvents() - 1)->message;
        ASSERT_TRUE(lift.isControllerOfType(sustainPedal));
        EXPECT_EQ(lift.getControllerValue(), 0);
        const double ring = seconds(static_cast<int>(lift.getTimeStamp()) - pieceEnd, tempos[8].second);
        EXPECT_GE(ring, 1.0);
        EXPECT_LE(ring, 2.0);
        EXPECT_EQ(report.finalPedalLift, static_cast<std::int64_t>(lift.getTimeStamp()));
        const int finalNote = pitchOf.value(QStringLiteral("F"));
        for (const auto* event : sequence)
        {
            if (event->message.isNoteOff() && event->message.getNoteNumber() == finalNote)
            {
                EXPECT_EQ(event->message.getTimeStamp(), lift.getTimeStamp());
            }
        }
    }
}

// A piece without segments has no bars to close: the ending leaves it the
// tempo event alone, after the same draws.
TEST_F(EndingWalk, APieceOfNoBarsStaysEmpty)
{
    WalkOptions ending;
    ending.ending = true;
    for (const std::int32_t beats : {0, -3, maxEndingBeats + 1})
    {
        SCOPED_TRACE(beats);
        random.seed(8);
        juce::MidiMessageSequence sequence;
        walk(beats, sequence, ending);
        EXPECT_EQ(sequence.getNumEvents(), 1);
        const int following = random.next(); // before valueAfter re-seeds
        EXPECT_EQ(following, valueAfter(8, 3));
    }
}

// The longest piece with an ending lifts its pedal, its last event, within
// the 32-bit ticks of the file writer even at the fastest tempo.
TEST_F(EndingWalk, TheLongestEndingFitsThirtyTwoBitTicks)
{
    WalkOptions fastest;
    fastest.ending = true;
    fastest.tempo = fastestTempo;
    random.seed(2);
    juce::MidiMessageSequence sequence;
    walk(maxEndingBeats, sequence, fastest);
    const double last = sequence.getEndTime();
    EXPECT_LE(last, std::numeric_limits<std::int32_t>::max());
    EXPECT_GT(last + 2 * segmentTicks, std::numeric_limits<std::int32_t>::max()) << "one bar more would not fit";
}

// ---- The embedded template --------------------------------------------------

class EmbeddedTemplate : public EmbeddedTemplateTables
{
protected:
    std::vector<TimedMessage> walk(std::uint32_t seed, int beats, bool opening, bool ending)
    {
        random.seed(seed);
        WalkOptions options;
        options.transposition = random.draw(12) - 4;
        options.opening = opening;
        options.ending = ending;
        juce::MidiMessageSequence sequence;
        walkChords(model, random, beats, sequence, options);
        return messagesOf(sequence);
    }
};

// The closing plays the segments that hold the template's last note starts,
// in order: each of its Patterns has that segment's notes.
TEST_F(EmbeddedTemplate, TheClosingIsTheTemplatesOwnEnding)
{
    double lastStart = 0.0;
    for (const auto* event : templateTrack)
        if (event->message.isNoteOn())
            lastStart = std::max(lastStart, event->message.getTimeStamp());
    const int lastSegment = static_cast<int>(lastStart) / segmentTicks;

    const std::vector<TemplateSegment> closing = lastTemplateSegments(model, closingSegments);
    ASSERT_EQ(closing.size(), static_cast<std::size_t>(closingSegments));
    for (int i = 0; i < closingSegments; ++i)
    {
        const int segment = lastSegment - closingSegments + 1 + i;
        SCOPED_TRACE(segment);
        EXPECT_EQ(closing[i].token, model.tokens.at(segment));
        std::vector<std::pair<double, int>> played, learned;
        for (const auto* event : templateTrack)
        {
            const double t = event->message.getTimeStamp();
            if (event->message.isNoteOn() && t >= segment * segmentTicks && t < (segment + 1) * segmentTicks)
                played.emplace_back(t - segment * segmentTicks, event->message.getNoteNumber());
        }
        for (const PatternNote& n : model.patterns.value(closing[i].token).value(closing[i].pattern))
            if (n.note != pedalMarker)
                learned.emplace_back(n.offset, n.note);
        EXPECT_FALSE(played.empty());
        EXPECT_EQ(learned, played);
    }
}

// Every learned Pattern is found once, as the segment of the chord text it
// was learned from: the template's segments are the text's first ones.
TEST_F(EmbeddedTemplate, EveryPatternIsOneTemplateSegment)
{
    const std::vector<TemplateSegment> segments = templateSegments(model);
    std::map<std::string, int> found;
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        EXPECT_EQ(segments[i].token, model.tokens.at(static_cast<qsizetype>(i))) << "segment " << i;
        EXPECT_EQ(segments[i].pattern, found[segments[i].token.toStdString()]++) << "segment " << i;
    }
    std::map<std::string, int> learned;
    for (auto it = model.patterns.cbegin(); it != model.patterns.cend(); ++it)
        if (!it.value().isEmpty())
            learned[it.key().toStdString()] = static_cast<int>(it.value().size());
    EXPECT_EQ(found, learned);
}

bool before(const TimedMessage& m, double tick)
{
    return m.tick < tick;
}

// With the same seed, a piece with an ending is the piece without it up to
// its last two bars, event for event: the events before them are the same,
// and every event of the segments before them (a pedal change may spill a
// few ticks into the closing) is there in the same order.
TEST_F(EmbeddedTemplate, AnEndingChangesNothingBeforeTheLastTwoBars)
{
    for (const bool opening : {false, true})
        for (const int beats : {0, 1, 2, 3, 4, 5, 8, 17, 32})
            for (std::uint32_t seed = 1; seed <= 30; ++seed)
            {
                SCOPED_TRACE(testing::Message() << "opening " << opening << ", beats " << beats << ", seed " << seed);
                const std::vector<TimedMessage> plain = walk(seed, beats, opening, false);
                const std::vector<TimedMessage> ended = walk(seed, beats, opening, true);
                const std::vector<TimedMessage> shorter = walk(seed, std::max(beats - 2, 0), opening, false);
                const double closingStart = std::max(2 * beats - closingSegments, 0) * segmentTicks;
                if (beats == 0)
                {
                    EXPECT_EQ(ended, plain);
                }

                const auto plainEnd = std::find_if_not(plain.begin(), plain.end(),
                                                       [&](const auto& m) { return before(m, closingStart); });
                const auto endedEnd = std::find_if_not(ended.begin(), ended.end(),
                                                       [&](const auto& m) { return before(m, closingStart); });
                EXPECT_TRUE(std::equal(plain.begin(), plainEnd, ended.begin(), endedEnd));

                std::size_t matched = 0;
                for (const TimedMessage& m : ended)
                {
                    if (matched < shorter.size() && m == shorter[matched])
                        ++matched;
                    else
                        ASSERT_GE(m.tick, closingStart) << "an event the piece without ending lacks";
                }
                EXPECT_EQ(matched, shorter.size());
            }
}
}
