#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "ChordWalk.h"
#include "CompositionTestSupport.h"

namespace
{
using namespace stagetest;

const int tempoTable[] = {450000, 472222, 494444, 516666, 538888, 561111, 583333, 605555, 627777, 650000};

using ChordWalk = WalkTables;

TEST_F(ChordWalk, TempoEventComesFirstWithTheDrawnTempo)
{
    model.tokens = QStringList{"X"};
    model.successors[QStringLiteral("X")] = QStringList{"X"};
    givePatterns(model.tokens);
    for (int index = 0; index < 10; ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(tempoOfIndex(index), tempoTable[index]);

        // The segment's note may land on tick 0 as well; the tempo stays first.
        ASSERT_TRUE(forceDraws({{10, index}, {1, 0}, {1, 0}, {10, anyValue}, {1, 0}, {1, 0}, {30, 0}}));
        juce::MidiMessageSequence sequence;
        walk(1, sequence);
        ASSERT_GT(sequence.getNumEvents(), 1);
        EXPECT_EQ(sequence.getEventPointer(0)->message.getTimeStamp(), 0.0);
        EXPECT_EQ(tempoOf(sequence.getEventPointer(0)->message), tempoTable[index]);
        EXPECT_EQ(sequence.getEventPointer(1)->message.getTimeStamp(), 0.0);
    }
}

// Two segments per beat. No beats, negative beats and counts beyond 32 bits
// give no segments, yet the tempo and both start tokens are drawn.
TEST_F(ChordWalk, SegmentCountAndDrawsMade)
{
    model.tokens = QStringList{"X", "Y"};
    model.successors[QStringLiteral("X")] = QStringList{"Y"};
    model.successors[QStringLiteral("Y")] = QStringList{"X"};
    givePatterns(model.tokens);

    constexpr std::int32_t minBeats = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t maxBeats = std::numeric_limits<std::int32_t>::max();
    const struct
    {
        std::int32_t beats;
        int segments;
    } cases[] = {{1, 2},          {3, 6},         {0, 0},        {-1, 0},          {-1073741824, 0},
                 {1073741824, 0}, {maxBeats, 0}, {minBeats, 0}, {minBeats + 1, 0},
                 // One beat past the longest piece: its last events would not fit 32-bit ticks.
                 {559241, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.beats);
        random.seed(77);
        juce::MidiMessageSequence sequence;
        walk(c.beats, sequence);
        EXPECT_EQ(sequence.getNumEvents(), 1 + 2 * c.segments);
        EXPECT_EQ(playedTokens(sequence).size(), static_cast<std::size_t>(c.segments));
        const int following = random.next(); // before valueAfter re-seeds
        EXPECT_EQ(following, valueAfter(77, 3 + 4 * c.segments));
    }
}

TEST_F(ChordWalk, StartTokensAreDrawnFromTheWholeText)
{
    model.tokens = QStringList{"A", "B", "C", "D", "E"};
    for (const QString& t : model.tokens)
        model.successors[t] = QStringList{"A"};
    givePatterns(model.tokens);
    for (const auto& [first, second] : {std::pair{4, 0}, std::pair{2, 3}, std::pair{1, 1}})
    {
        ASSERT_TRUE(forceDraws({{10, anyValue}, {5, first}, {5, second}}));
        juce::MidiMessageSequence sequence;
        walk(1, sequence);
        EXPECT_EQ(playedTokens(sequence), (std::vector<std::string>{model.tokens.at(first).toStdString(),
                                                                    model.tokens.at(second).toStdString()}));
    }
}

// A template that starts in order starts from the token drawn first and the
// one after it in the text (the first after the last); the second draw is
// made all the same and changes nothing.
TEST_F(ChordWalk, StartInOrderTakesTheTokenAfterTheFirstDrawn)
{
    model.tokens = QStringList{"A", "B", "C", "D", "E"};
    for (const QString& t : model.tokens)
        model.successors[t] = QStringList{"A"};
    givePatterns(model.tokens);
    model.startsInOrder = true;
    for (const auto& [first, second, after] : {std::tuple{4, 2, "A"}, std::tuple{2, 0, "D"}, std::tuple{1, 4, "C"}})
    {
        ASSERT_TRUE(forceDraws({{10, anyValue}, {5, first}, {5, second}}));
        juce::MidiMessageSequence sequence;
        walk(1, sequence);
        EXPECT_EQ(playedTokens(sequence), (std::vector<std::string>{model.tokens.at(first).toStdString(), after}));
    }
}

// The longest walk renders every segment, the last one at its true tick.
TEST_F(ChordWalk, LongestWalkReachesItsLastSegment)
{
    model.tokens = QStringList{"X"};
    model.successors[QStringLiteral("X")] = QStringList{"X"};
    givePatterns(model.tokens);
    random.seed(5);
    juce::MidiMessageSequence sequence;
    walk(559240, sequence);
    ASSERT_EQ(sequence.getNumEvents(), 1 + 2 * 1118480);
    double lastStart = -1.0;
    for (int i = sequence.getNumEvents(); --i > 0;)
        if (sequence.getEventPointer(i)->message.isNoteOn())
        {
            lastStart = sequence.getEventPointer(i)->message.getTimeStamp();
            break;
        }
    // 1118479 * 1920 = 2147479680, plus a timing offset of 0 to 29 ticks.
    EXPECT_GE(lastStart, 2147479680.0);
    EXPECT_LE(lastStart, 2147479709.0);
}

// A template may let its notes ring on past their segment's end, as far as it
// says; the piece's last segment still ends on its own last tick. Without
// that, every note ends with its segment.
TEST_F(ChordWalk, NotesRingOnAsFarAsTheTemplateLetsThem)
{
    model.tokens = QStringList{"X"};
    model.successors[QStringLiteral("X")] = QStringList{"X"};
    model.patterns[QStringLiteral("X")] = {Pattern{noteAt(1000, 60, 100, 3000)}};
    const struct
    {
        int soundsUntil;
        std::vector<double> ends;
    } cases[] = {{1919, {1919, 3839, 5759, 7679}}, {3839, {3839, 5759, 7679, 7679}}, {2500, {2500, 4420, 6340, 7679}}};
    for (const auto& c : cases)
    {
        model.soundsUntil = c.soundsUntil;
        random.seed(3);
        juce::MidiMessageSequence sequence;
        walk(2, sequence);
        std::vector<double> ends;
        for (const auto* event : sequence)
            if (event->message.isNoteOff())
                ends.push_back(event->message.getTimeStamp());
        std::ranges::sort(ends);
        EXPECT_EQ(ends, c.ends) << c.soundsUntil;
    }
}

// Without any successor, not even for "C", the chain holds its newer token:
// three draws a segment (order, Pattern, timing offset), no successor draw.
TEST_F(ChordWalk, WithoutAnySuccessorsTheChainHolds)
{
    model.tokens = QStringList{"X", "Y"};
    givePatterns(model.tokens);
    std::uint32_t seed = 0;
    ASSERT_TRUE(forceDraws({{10, anyValue}, {2, 0}, {2, 1}}, &seed));
    juce::MidiMessageSequence sequence;
    walk(2, sequence);
    EXPECT_EQ(playedTokens(sequence), (std::vector<std::string>{"X", "Y", "Y", "Y"}));
    const int following = random.next(); // before valueAfter re-seeds
    EXPECT_EQ(following, valueAfter(seed, 3 + 3 * 4));
}

// Without chord tokens there is nothing to start from: the tempo alone.
TEST_F(ChordWalk, WithoutChordTokensOnlyTheTempoIsAdded)
{
    random.seed(9);
    juce::MidiMessageSequence sequence;
    walk(4, sequence);
    ASSERT_EQ(sequence.getNumEvents(), 1);
    EXPECT_TRUE(sequence.getEventPointer(0)->message.isTempoMetaEvent());
    const int following = random.next(); // before valueAfter re-seeds
    EXPECT_EQ(following, valueAfter(9, 1));
}

// Which list the walk draws the third token from, with the start pair "X Y".
struct KeyCase
{
    const char* name;
    std::map<std::string, QStringList> successors;
    int orderDraw;
    int listSize; // of the list the walk should draw from
    int successorDraw;
    const char* third;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyCases : public WalkTables, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyCases, ChoosesTheSuccessorList)
{
    const KeyCase& c = GetParam();
    model.tokens = QStringList{"X", "Y"};
    QStringList everyToken = model.tokens;
    for (const auto& [key, list] : c.successors)
    {
        model.successors[QString::fromStdString(key)] = list;
        everyToken += list;
    }
    givePatterns(everyToken);

    std::uint32_t seed = 0;
    ASSERT_TRUE(forceDraws({{10, anyValue}, {2, 0}, {2, 1}, {10, c.orderDraw}, {c.listSize, c.successorDraw}}, &seed));

    juce::MidiMessageSequence sequence;
    walk(2, sequence);
    const std::vector<std::string> played = playedTokens(sequence);
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played[0], "X");
    EXPECT_EQ(played[1], "Y");
    EXPECT_EQ(played[2], c.third);

    // Four draws a segment whichever list was used: the order draw is made
    // even when its outcome cannot matter.
    const int following = random.next(); // before valueAfter re-seeds
    EXPECT_EQ(following, valueAfter(seed, 3 + 4 * 4));
}

const KeyCase keyCases[] = {
    {"PairKeyOnAHighOrderDraw", {{"X Y", {"P"}}, {"Y", {"S"}}, {"C", {"F"}}}, 5, 1, 0, "P"},
    {"PairKeyOnTheHighestOrderDraw", {{"X Y", {"P"}}, {"Y", {"S"}}, {"C", {"F"}}}, 9, 1, 0, "P"},
    {"NewerTokensKeyOnALowOrderDraw", {{"X Y", {"P"}}, {"Y", {"S"}}, {"C", {"F"}}}, 4, 1, 0, "S"},
    {"NewerTokensKeyOnTheLowestOrderDraw", {{"X Y", {"P"}}, {"Y", {"S"}}, {"C", {"F"}}}, 0, 1, 0, "S"},
    {"MissingPairFallsBackToTheNewerToken", {{"Y", {"S"}}, {"C", {"F"}}}, 9, 1, 0, "S"},
    {"EmptyPairListFallsBackToTheNewerToken", {{"X Y", {}}, {"Y", {"S"}}, {"C", {"F"}}}, 9, 1, 0, "S"},
    {"ReversedPairIsNotThePair", {{"Y X", {"P"}}, {"Y", {"S"}}, {"C", {"F"}}}, 9, 1, 0, "S"},
    {"OlderTokensKeyIsNeverUsed", {{"X", {"S"}}, {"C", {"F"}}}, 9, 1, 0, "F"},
    {"NothingFallsBackToC", {{"C", {"F"}}}, 9, 1, 0, "F"},
    // A low order draw leaves the pair behind even when the newer token has
    // no successors of its own.
    {"LowOrderDrawWithoutNewerListFallsBackToC", {{"X Y", {"P"}}, {"C", {"F"}}}, 2, 1, 0, "F"},
    {"SuccessorDrawPicksFromTheList", {{"X Y", {"P", "S", "F"}}, {"C", {"F"}}}, 7, 3, 1, "S"},
    {"SuccessorDrawPicksTheLast", {{"X Y", {"P", "S", "F"}}, {"C", {"F"}}}, 7, 3, 2, "F"},
    {"RepeatedEntriesAreSeparateDraws", {{"Y", {"S", "S", "P"}}, {"C", {"F"}}}, 1, 3, 2, "P"},
};

INSTANTIATE_TEST_SUITE_P(ChordWalk, KeyCases, ::testing::ValuesIn(keyCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The walk over the embedded chord text, with one recognisable Pattern per
// token: the chain does not depend on what the template played.
TEST_F(ChordWalk, EmbeddedChainFromSeedOne)
{
    model.tokens = loadChordTokens(embeddedResource(embeddedChordTextPath));
    model.successors = buildSuccessorTable(model.tokens);
    givePatterns(model.tokens);

    random.seed(1);
    random.draw(12);
    juce::MidiMessageSequence sequence;
    walk(2, sequence);
    ASSERT_GT(sequence.getNumEvents(), 0);
    EXPECT_EQ(tempoOf(sequence.getEventPointer(0)->message), 605555);
    const std::vector<std::string> played = playedTokens(sequence);
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played[0], "Gp");
    EXPECT_EQ(played[1], "Cx");
    EXPECT_EQ(played[2], "upCP2x");

    random.seed(1);
    random.draw(12);
    juce::MidiMessageSequence oneBeat;
    walk(1, oneBeat);
    EXPECT_EQ(playedTokens(oneBeat), (std::vector<std::string>{"Gp", "Cx"}));
}

// The opening replaces the drawn start pair by the chord text's first two
// tokens; the start draws are still made, so the draws that follow are the
// same in number and place.
TEST_F(ChordWalk, OpeningStartsFromTheTextsFirstTwoTokens)
{
    model.tokens = QStringList{"A", "B", "C", "D", "E"};
    for (const QString& t : model.tokens)
        model.successors[t] = QStringList{"C"};
    givePatterns(model.tokens);
    std::uint32_t seed = 0;
    ASSERT_TRUE(forceDraws({{10, anyValue}, {5, 4}, {5, 3}}, &seed));

    WalkOptions opening;
    opening.opening = true;
    juce::MidiMessageSequence sequence;
    walk(2, sequence, opening);
    EXPECT_EQ(playedTokens(sequence), (std::vector<std::string>{"A", "B", "C", "C"}));
    const int following = random.next(); // before valueAfter re-seeds
    EXPECT_EQ(following, valueAfter(seed, 3 + 4 * 4));
}

// A given tempo replaces the drawn one in the tempo event and changes nothing
// else.
TEST_F(ChordWalk, AGivenTempoChangesOnlyTheTempoEvent)
{
    model.tokens = QStringList{"X", "Y"};
    model.successors[QStringLiteral("X")] = QStringList{"X", "Y"};
    model.successors[QStringLiteral("Y")] = QStringList{"X"};
    givePatterns(model.tokens);
    WalkOptions given;
    given.tempo = 625000;
    for (const std::uint32_t seed : {3u, 4u})
    {
        SCOPED_TRACE(seed);
        random.seed(seed);
        juce::MidiMessageSequence drawn;
        walk(4, drawn);
        random.seed(seed);
        juce::MidiMessageSequence changed;
        walk(4, changed, given);

        const std::vector<TimedMessage> before = messagesOf(drawn), after = messagesOf(changed);
        ASSERT_EQ(before.size(), after.size());
        EXPECT_EQ(tempoOf(changed.getEventPointer(0)->message), 625000);
        EXPECT_NE(tempoOf(drawn.getEventPointer(0)->message), 625000);
        EXPECT_TRUE(std::equal(before.begin() + 1, before.end(), after.begin() + 1));
    }
}

// The report tells, for every segment in order, its token and which of the
// token's Patterns it played (-1 for none), and the tempo: what a score of
// the piece needs besides the rendered notes. A walk without an ending has
// no later tempo and no final lift.
TEST_F(ChordWalk, ReportsEverySegmentsTokenAndPattern)
{
    model.tokens = QStringList{"X", "Y", "Z"};
    model.successors[QStringLiteral("X")] = QStringList{"Y"};
    model.successors[QStringLiteral("Y")] = QStringList{"Z"};
    model.successors[QStringLiteral("Z")] = QStringList{"X"};
    model.patterns =
        libraryOf({{"X", {{noteAt(0, 60, 90, 10)}, {noteAt(0, 62, 90, 10)}}}, {"Y", {{noteAt(0, 64, 90, 10)}}}});
    ASSERT_TRUE(forceDraws({{10, 2}, {3, 0}, {3, 1},                         // tempo, start pair X Y
                            {10, anyValue}, {1, 0}, {2, 1}, {30, anyValue}, // X, its Pattern 1
                            {10, anyValue}, {1, 0}, {1, 0}, {30, anyValue}, // Y
                            {10, anyValue}, {1, 0},                         // Z, without Patterns
                            {10, anyValue}, {1, 0}, {2, 0}}));              // X, its Pattern 0

    juce::MidiMessageSequence sequence;
    const WalkReport report = walk(2, sequence);
    std::vector<std::pair<std::string, int>> played;
    for (const PlayedSegment& segment : report.segments)
        played.emplace_back(report.tokenOf(segment).toStdString(), segment.pattern);
    EXPECT_EQ(played, (std::vector<std::pair<std::string, int>>{{"X", 1}, {"Y", 0}, {"Z", -1}, {"X", 0}}));
    EXPECT_EQ(report.tempo, tempoTable[2]);
    EXPECT_TRUE(report.tempoChanges.empty());
    EXPECT_EQ(report.finalPedalLift, -1);
    ASSERT_EQ(report.phrases.size(), 1u) << "four bars a phrase, without a letter or a loudness of its own";
    EXPECT_EQ(report.phrases[0].segments, 4);
    EXPECT_EQ(report.phrases[0].letter, '\0');
    EXPECT_EQ(report.phrases[0].velocity, 0);
}

// Reporting changes nothing of the walk: the same events and the same draws.
TEST_F(ChordWalk, ReportingWalksTheSame)
{
    model.tokens = QStringList{"X", "Y", "Z"};
    for (const QString& t : model.tokens)
        model.successors[t] = model.tokens;
    givePatterns(model.tokens);
    for (const std::uint32_t seed : {5u, 6u})
    {
        SCOPED_TRACE(seed);
        random.seed(seed);
        juce::MidiMessageSequence walked;
        walk(6, walked);
        const int following = random.next();
        random.seed(seed);
        juce::MidiMessageSequence reported;
        const WalkReport report = walk(6, reported);
        EXPECT_EQ(random.next(), following);
        EXPECT_EQ(messagesOf(reported), messagesOf(walked));
        EXPECT_EQ(report.segments.size(), 12u);
        EXPECT_EQ(report.tempo, tempoOf(walked.getEventPointer(0)->message));
    }
}
}
