// The template performance and the chord text are edited separately; these
// checks hold for any pair the program can learn from and walk with, so a
// change to either file that breaks the other shows up here.
#include <set>

#include <QFile>

#include "StageTestSupport.h"

namespace
{
using namespace stagetest;

bool isLearnable(const juce::MidiMessage& m)
{
    return (m.isNoteOn() && m.getVelocity() > 0) || (m.isController() && m.getControllerNumber() == 64);
}

class EmbeddedTemplate : public GlobalTables
{
protected:
    void SetUp() override
    {
        GlobalTables::SetUp();
        loadTemplatePerformance(file);
        loadChordTokens();
        track = prepareTemplateTrack(file);

        // The segment of every learnable event, straight from the track.
        for (const auto* event : track)
            if (isLearnable(event->message))
                segments.push_back(static_cast<int>(event->message.getTimeStamp()) / segmentTicks);
    }

    juce::MidiFile file;
    juce::MidiMessageSequence track;
    std::vector<int> segments;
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

TEST_F(EmbeddedTemplate, EveryLearnableEventLiesInALabelledSegment)
{
    ASSERT_FALSE(segments.empty());
    for (int s : segments)
        ASSERT_LT(s, ChordTokens.size()) << "segment " << s;
}

TEST_F(EmbeddedTemplate, NoSegmentUpToTheLastIsSilent)
{
    ASSERT_FALSE(segments.empty());
    const std::set<int> heard(segments.begin(), segments.end());
    for (int s = 0; s <= *heard.rbegin(); ++s)
        EXPECT_TRUE(heard.contains(s)) << "segment " << s << " (" << ChordTokens.value(s).toStdString()
                                       << ") has no learnable event";
}

// The walk falls back to "C" whenever a key has no successors, so "C" must
// have one: it needs an occurrence followed by a token that is not a break,
// early enough for the succession rules to record it.
TEST_F(EmbeddedTemplate, FallbackChordHasSuccessors)
{
    bool found = false;
    for (qsizetype i = 0; i + 2 < ChordTokens.size(); ++i)
        found = found || (ChordTokens.at(i) == "C" && ChordTokens.at(i + 1) != "|");
    EXPECT_TRUE(found);

    buildSuccessorTable();
    EXPECT_FALSE(SuccessorTable.value(QStringLiteral("C")).isEmpty());
}

TEST_F(EmbeddedTemplate, LearnsOnePatternPerSegmentUnderEveryPlayedToken)
{
    learnPatterns(track);
    const Library learned = learnedLibrary();

    std::size_t patterns = 0;
    for (const auto& [token, list] : learned)
        patterns += list.size();
    EXPECT_EQ(patterns, 170u);
    EXPECT_EQ(learned.size(), 77u);
    EXPECT_EQ(learned.count("|"), 0u);

    // Every token labelling segments 0 to 169 has exactly as many Patterns as
    // it labels segments there.
    std::map<std::string, std::size_t> labelled;
    for (int s = 0; s < 170; ++s)
        ++labelled[ChordTokens.at(s).toStdString()];
    for (const auto& [token, count] : labelled)
    {
        const auto found = learned.find(token);
        ASSERT_NE(found, learned.end()) << token;
        EXPECT_EQ(found->second.size(), count) << token;
    }
}

TEST_F(EmbeddedTemplate, LearnedNotesAreWellFormed)
{
    learnPatterns(track);
    for (const auto& [token, list] : learnedLibrary())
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
