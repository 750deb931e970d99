// The embedded template performance and chord text, pinned: the contract
// between the two files, and what is learned from them as literal tables
// counted from the chord text by hand (tokens 0 to 169 label the segments).
// Editing either file means reworking these tables.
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
    // 1976 note starts and 367 pedal events, as tools/smf.py counts them.
    ASSERT_EQ(segments.size(), 2343u);
    for (int s : segments)
        ASSERT_LT(s, ChordTokens.size()) << "segment " << s;
}

TEST_F(EmbeddedTemplate, NoSegmentUpToTheLastIsSilent)
{
    ASSERT_FALSE(segments.empty());
    const std::set<int> heard(segments.begin(), segments.end());
    EXPECT_EQ(*heard.rbegin(), 169);
    for (int s = 0; s <= *heard.rbegin(); ++s)
        EXPECT_TRUE(heard.contains(s)) << "segment " << s << " (" << ChordTokens.value(s).toStdString()
                                       << ") has no learnable event";
}

// The walk falls back to "C" whenever a key has no successors, so "C" must
// have some: the tokens after its occurrences at 14, 44, 129 and 152 (the one
// at 169 is followed by "A" at 170).
TEST_F(EmbeddedTemplate, FallbackChordHasSuccessors)
{
    buildSuccessorTable();
    EXPECT_EQ(SuccessorTable.value(QStringLiteral("C")), (QStringList{"augC", "C2", "Cp", "C2", "A"}));
}

// How many of the segments 0 to 169 each token labels: one Pattern each.
// 77 tokens, 170 segments; "|" and the tokens only after 169 have none.
const std::map<std::string, std::size_t> patternsPerToken = {
    {"A", 1}, {"A2", 1}, {"A3", 1}, {"Am", 3}, {"Amp", 8}, {"Amp4", 1}, {"Ap", 1}, {"Bb", 1},
    {"Bbh", 2}, {"Bbm", 2}, {"C", 5}, {"C2", 2}, {"C7h", 1}, {"C7p", 2}, {"C7ph", 7}, {"CAm", 1},
    {"CP", 3}, {"CP2x", 1}, {"CPx", 1}, {"Cp", 13}, {"Cp2", 2}, {"CpP", 1}, {"Cph", 4}, {"Cx", 1},
    {"DP", 1}, {"DmP", 2}, {"Dmp", 4}, {"Dmph", 9}, {"Dp", 1}, {"EmP2", 1}, {"EmPhx", 1}, {"Emh", 3},
    {"Emp", 1}, {"Emph", 5}, {"F", 2}, {"F6", 2}, {"Fm6ph", 2}, {"Fmp", 2}, {"Fmph", 1}, {"Fp", 2},
    {"Fph", 5}, {"G", 4}, {"GP", 2}, {"Gmp", 1}, {"Gp", 5}, {"Gp2", 1}, {"Gph", 4}, {"augC", 1},
    {"augCp", 1}, {"bGmh", 1}, {"dmFP2hx", 1}, {"dmFPhx", 5}, {"fAm", 2}, {"fC", 1}, {"fDm", 2},
    {"fF", 6}, {"fGm", 2}, {"fmpC", 2}, {"fmpuC", 1}, {"fpcG", 1}, {"fupDm", 1}, {"fupF2", 1},
    {"gC7", 1}, {"pasC", 2}, {"pasDm", 1}, {"pasG", 1}, {"uCm", 1}, {"upA2", 1}, {"upC", 1},
    {"upCP2x", 1}, {"upCPx", 1}, {"upCp", 1}, {"upD", 1}, {"upFh", 1}, {"upG", 1}, {"vAm", 1},
    {"vAmh", 1},
};

TEST_F(EmbeddedTemplate, LearnsOnePatternPerSegmentUnderEveryPlayedToken)
{
    learnPatterns(track);
    std::map<std::string, std::size_t> learned;
    for (const auto& [token, list] : learnedLibrary())
        learned[token] = list.size();
    EXPECT_EQ(learned, patternsPerToken);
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
