// The run's score stage against the embedded template: its notation fits what
// is learned, and one that does not is refused with the segment named; what
// the piece is called; the score saved as the writer writes it.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>

#include "ScoreFile.h"
#include "StageTestSupport.h"

namespace
{
class ScoreNotation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(loadScoreNotation(score, model, error)) << error.toStdString();
    }

    const Template model = stagetest::embeddedTemplate();
    ScoreRecording score;
};

// The walk's report becomes the piece the score shows: every played segment
// its template segment (a silent one -1), the tempo, the ritardando, the lift.
TEST_F(ScoreNotation, TheEmbeddedNotationFitsAndEveryPatternFindsItsSegment)
{
    const std::vector<TemplateSegment> segments = templateSegments(model);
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
        EXPECT_FALSE(matchTemplate(score, model, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
    }
}

// A template learned from other bytes has no written score to draw from.
TEST(ScoreNotationOfATemplate, ATemplateWithoutNotationIsRefused)
{
    Template learned = stagetest::embeddedTemplate();
    learned.notationPath.clear();
    ScoreRecording score;
    QString error;
    EXPECT_FALSE(loadScoreNotation(score, learned, error));
    EXPECT_EQ(error, QLatin1String("the template has no notation"));
}

// The title is the MIDI file's name less its folder and last extension, or
// "Palimora" when that leaves nothing (standard output, a bare extension);
// the command line keeps every argument as typed but the program's folder.
// The command as typed, the program by its name alone.
TEST(DescribePiece, CommandLineAsTyped)
{
    const struct
    {
        const char* name;
        std::vector<std::string> typed;
    } cases[] = {
        {"installed", {"/usr/local/bin/palimora", "x y.mid", "8", "-7"}},
        {"by name", {"palimora", "--key", "Gb", "p.mid"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScoreRecording score;
        describePiece(score, c.typed, 6, false);
        EXPECT_EQ(score.piece.transposition, 6);
        EXPECT_EQ(score.piece.command.first(), QLatin1String("palimora"));
        QStringList rest;
        for (std::size_t i = 1; i < c.typed.size(); ++i)
            rest << QString::fromStdString(c.typed[i]);
        EXPECT_EQ(score.piece.command.mid(1), rest);
    }
}

// The saved score holds what the writer writes, replaces a file at the path
// and, when the path cannot be written, leaves nothing behind.
TEST_F(ScoreNotation, SavedAsTheWriterWritesIt)
{
    // The template's first five segments, then a silent one.
    WalkReport walk;
    walk.tokens = {QStringLiteral("|")};
    const std::vector<TemplateSegment> segments = templateSegments(model);
    for (std::size_t i = 0; i < 5; ++i)
    {
        walk.segments.push_back({static_cast<int>(walk.tokens.size()), segments[i].pattern});
        walk.tokens.push_back(segments[i].token);
    }
    walk.segments.push_back({0, -1});
    walk.tempo = 600000;
    recordWalk(score, walk);
    describePiece(score, {"palimora", "piece.mid", "3", "1"}, 2, false);
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeScore(written, score.piece, score.notation));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("piece.musicxml"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(written.data().size() + 100, 'x')); // longer than the score
    }
    std::string reason;
    ASSERT_TRUE(saveScoreFile(score, path.toLocal8Bit().constData(), reason));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), written.data());

    const QString missing = folder.filePath(QStringLiteral("missing/piece.musicxml"));
    EXPECT_FALSE(saveScoreFile(score, missing.toLocal8Bit().constData(), reason));
    EXPECT_EQ(reason, ""); // the system's reason, errno
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"piece.musicxml"});
}
}
