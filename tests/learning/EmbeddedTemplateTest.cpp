// The embedded template performance and chord text: the contract between the
// two files, checked as properties that hold whatever notes the template
// plays, so that editing the score needs no recounting here (the golden
// pieces pin what is learned from it). Tokens 0 to 169 label the template's
// 170 segments; the tokens after them only take part in the successions.
#include <QFile>

#include "StageTestSupport.h"

namespace
{
using namespace stagetest;

constexpr int templateSegments = 170;

class EmbeddedTemplate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadTemplatePerformance(embeddedResource(embeddedPerformancePath), file));
        track = prepareTemplateTrack(file);
    }

    juce::MidiFile file;
    juce::MidiMessageSequence track;
    const ChordTokens text = loadChordTokens(embeddedResource(embeddedChordTextPath));
};

TEST_F(EmbeddedTemplate, IsFormat0At960TicksPerQuarterNote)
{
    QFile resource(QStringLiteral(":/palimora.mid"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray bytes = resource.readAll();
    juce::MemoryInputStream stream(bytes.constData(), static_cast<size_t>(bytes.size()), false);
    juce::MidiFile direct;
    int format = -1;
    ASSERT_TRUE(direct.readFrom(stream, true, &format));
    EXPECT_EQ(format, 0);

    EXPECT_EQ(file.getNumTracks(), 1);
    EXPECT_EQ(file.getTimeFormat(), 960);
}

// Learned under a label of its own for every segment the track reaches, the
// template gives a Pattern to each of the labelled segments and to no segment
// after them: none of them is silent (its closing would read a Pattern that
// does not exist) and nothing learnable lies beyond the labels.
TEST_F(EmbeddedTemplate, EveryLabelledSegmentAndNoOtherHoldsLearnableEvents)
{
    const ChordTokens labels = numberedTokens(static_cast<int>(track.getEndTime()) / segmentTicks + 1);
    const Library learned = learnedLibrary(learnPatterns(track, labels));
    std::vector<int> silent, beyondTheLabels;
    for (int segment = 0; segment < labels.size(); ++segment)
    {
        const bool heard = learned.contains(labels.at(segment).toStdString());
        if (segment < templateSegments && !heard)
            silent.push_back(segment);
        if (segment >= templateSegments && heard)
            beyondTheLabels.push_back(segment);
    }
    EXPECT_EQ(silent, std::vector<int>{});
    EXPECT_EQ(beyondTheLabels, std::vector<int>{});
}

// Each token has one Pattern per segment it labels, and every token of the
// chord text but the phrase break labels at least one: the walk never lands
// on a token that plays nothing.
TEST_F(EmbeddedTemplate, EveryTokenPlaysOnePatternPerSegmentItLabels)
{
    std::map<std::string, std::size_t> labelled;
    for (const QString& token : text.mid(0, templateSegments))
        ++labelled[token.toStdString()];
    for (const QString& token : text)
        EXPECT_TRUE(token == phraseBreak || labelled.contains(token.toStdString()))
            << token.toStdString() << " labels no segment";

    std::map<std::string, std::size_t> learned;
    for (const auto& [token, list] : learnedLibrary(learnPatterns(track, text)))
        learned[token] = list.size();
    EXPECT_EQ(learned, labelled);
}

// The walk falls back to "C" whenever a key has no successors, so "C" must
// have some.
TEST_F(EmbeddedTemplate, FallbackChordHasSuccessors)
{
    EXPECT_FALSE(buildSuccessorTable(text).value(QStringLiteral("C")).isEmpty());
}

TEST_F(EmbeddedTemplate, LearnedNotesAreWellFormed)
{
    for (const auto& [token, list] : learnedLibrary(learnPatterns(track, text)))
        for (const auto& pattern : list)
        {
            EXPECT_GE(pattern.size(), 2u) << token;
            for (const PatternNote& n : pattern)
            {
                EXPECT_GE(n.offset, 0.0) << token;
                EXPECT_LT(n.offset, segmentTicks) << token;
                if (n.note == pedalMarker)
                {
                    EXPECT_EQ(n.length, pedalMarker) << token;
                    EXPECT_GE(n.velocity, 0) << token;
                    EXPECT_LE(n.velocity, 127) << token;
                }
                else
                {
                    EXPECT_GE(n.note, 0) << token;
                    EXPECT_LE(n.note, 127) << token;
                    EXPECT_GE(n.velocity, 1) << token;
                    EXPECT_LE(n.velocity, 127) << token;
                    EXPECT_GE(n.length, 0.0) << token;
                }
            }
        }
}
}
