// The check that refuses to compose from resources that cannot be learned
// from: hand-made byte fixtures for each way a resource can be unusable.
#include <gtest/gtest.h>

#include "EmbeddedResources.h"

namespace
{
QByteArray bytes(const char* data, qsizetype size)
{
    return QByteArray(data, size);
}

// A format 0 file at 960 ticks per quarter note whose one track holds only
// its end.
const QByteArray oneEmptyTrack = bytes("MThd\0\0\0\6\0\0\0\1\3\xC0"
                                       "MTrk\0\0\0\4\0\xFF\x2F\0",
                                       26);

// Both checks the run makes before learning, on a pair of resources.
bool readable(const QByteArray& performance, const QByteArray& chordText)
{
    juce::MidiFile file;
    return readTemplatePerformance(performance, file) && hasChordTokens(chordTokensFromText(chordText));
}
}

TEST(TemplateCheck, TheBuiltInResourcesPass)
{
    juce::MidiFile file;
    EXPECT_TRUE(loadTemplatePerformance(file));
    EXPECT_TRUE(loadChordTokens());
}

TEST(TemplateCheck, UnusableResourcesAreRefused)
{
    const struct
    {
        const char* name;
        QByteArray performance;
        QByteArray chordText;
        bool readable;
    } cases[] = {
        {"a track and a token", oneEmptyTrack, "C", true},
        {"tokens after white space", oneEmptyTrack, " \n\tC F\n", true},
        {"no performance", QByteArray(), "C F G", false},
        {"no chord text", oneEmptyTrack, QByteArray(), false},
        {"chord text of white space only", oneEmptyTrack, " \t\n\r ", false},
        {"chord text empty before its NUL", oneEmptyTrack, bytes("\0C F", 4), false},
        {"not a MIDI file", "C F G Am", "C", false},
        {"header cut short", bytes("MThd\0\0\0\6\0", 9), "C", false},
        {"header announcing no track", bytes("MThd\0\0\0\6\0\0\0\0\3\xC0", 14), "C", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readable(c.performance, c.chordText), c.readable) << c.name;
}
