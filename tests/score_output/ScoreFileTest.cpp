// The run's score stage against the embedded template: its notation fits what
// is learned, and one that does not is refused with the segment named.
#include <QString>

#include "Ending.h"
#include "ScoreFile.h"
#include "StageTestSupport.h"

namespace
{
class ScoreNotation : public stagetest::GlobalTables
{
protected:
    void SetUp() override
    {
        GlobalTables::SetUp();
        juce::MidiFile file;
        ASSERT_TRUE(loadTemplatePerformance(file));
        ASSERT_TRUE(loadChordTokens());
        learnPatterns(prepareTemplateTrack(std::move(file)));
        QString error;
        ASSERT_TRUE(loadScoreNotation(score, error)) << error.toStdString();
    }

    ScoreRecording score;
};

// The walk's report becomes the piece the score shows: every played segment
// its template segment (a silent one -1), the tempo, the ritardando, the lift.
TEST_F(ScoreNotation, TheEmbeddedNotationFitsAndEveryPatternFindsItsSegment)
{
    const std::vector<TemplateSegment> segments = templateSegments();
    ASSERT_EQ(static_cast<std::size_t>(score.notation.segments.size()), segments.size());
    WalkReport walk;
    for (const TemplateSegment& s : segments)
    {
        walk.segments.push_back({static_cast<int>(walk.tokens.size()), s.pattern});
        walk.tokens.push_back(s.token);
    }
    walk.segments.push_back({static_cast<int>(walk.tokens.size()), -1});
    walk.tokens.push_back(QStringLiteral("|"));
    walk.tempo = 516666;
    walk.tempoChanges = {{3840, 600000}, {4320, 650000}};
    walk.finalPedalLift = 9000;
    recordWalk(score, walk);
    std::vector<int> expected(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        expected[i] = static_cast<int>(i);
    expected.push_back(-1);
    EXPECT_EQ(std::vector<int>(score.piece.segments.begin(), score.piece.segments.end()), expected);
    EXPECT_EQ(score.piece.tempo, 516666);
    ASSERT_EQ(score.piece.tempoChanges.size(), 2);
    EXPECT_EQ(score.piece.tempoChanges[1].tick, 4320);
    EXPECT_EQ(score.piece.tempoChanges[1].microsecondsPerQuarter, 650000);
    EXPECT_EQ(score.piece.finalPedalLift, 9000);
}

TEST_F(ScoreNotation, ANotationThatDoesNotFitIsRefused)
{
    const TemplateNotation embedded = score.notation;
    struct Case
    {
        const char* name;
        void (*spoil)(TemplateNotation&);
        const char* named;
    } cases[] = {
        {"an event missing", [](TemplateNotation& n) { n.segments[5].events.removeLast(); }, "segment 5 "},
        {"another token", [](TemplateNotation& n) { n.segments[7].token = QStringLiteral("X"); }, "segment 7 "},
        {"a segment missing", [](TemplateNotation& n) { n.segments.removeLast(); }, "segments for the template's"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        score.notation = embedded;
        c.spoil(score.notation);
        QString error;
        EXPECT_FALSE(matchTemplate(score, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
    }
}
}
