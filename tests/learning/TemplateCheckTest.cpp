// A template learned from bytes: what it holds, and the check that refuses
// resources that cannot be learned from (hand-made byte fixtures for each way
// a resource can be unusable).
#include <gtest/gtest.h>

#include "StageTestSupport.h"
#include "Template.h"

namespace
{
// Takes an explicit size so fixtures keep their embedded NUL bytes; a plain const char* would stop
// at the first one.
QByteArray bytes(const char* data, qsizetype size)
{
    return QByteArray(data, size);
}

// A format 0 file at 960 ticks per quarter note whose one track holds only
// its end.
const QByteArray oneEmptyTrack = bytes("MThd\0\0\0\6\0\0\0\1\3\xC0"
                                       "MTrk\0\0\0\4\0\xFF\x2F\0",
                                       26);

bool readable(const QByteArray& performance, const QByteArray& chordText)
{
    return learnTemplate(performance, chordText).has_value();
}

// Writes events as a one-track file through the shared test support and copies its bytes into the
// QByteArray that learnTemplate takes.
QByteArray fileBytes(const stagetest::Track& events)
{
    const stagetest::Bytes bytes = stagetest::midiFileBytes({events});
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Reduces closing segments to pairs of token and pattern index, so they can be compared as plain
// standard containers.
std::vector<std::pair<std::string, int>> segmentsOf(const std::vector<TemplateSegment>& segments)
{
    std::vector<std::pair<std::string, int>> result;
    for (const TemplateSegment& segment : segments)
        result.emplace_back(segment.token.toStdString(), segment.pattern);
    return result;
}
}

TEST(TemplateCheck, TheBuiltInResourcesPass)
{
    const std::optional<Template> model = learnStyle(defaultStyle());
    ASSERT_TRUE(model.has_value());
    // 181 is the token count of the embedded chord text, and the closing must hold exactly
    // closingSegments entries.
    EXPECT_EQ(model->tokens.size(), 181);
    EXPECT_EQ(model->closing.size(), static_cast<std::size_t>(closingSegments));
    EXPECT_FALSE(model->notationPath.isEmpty());
}

// One performance's bytes and one chord text's give one record: its tokens,
// what each segment played, the successions and the closing, with nothing of
// another template learned before or after it.
TEST(TemplateLearning, OneRecordFromTwoResources)
{
    using namespace stagetest;
    const QByteArray performance = fileBytes({noteOn(0, 1, 60, 90), pedal(10, 1, 127), noteOff(480, 1, 60),
                                              noteOn(1920, 1, 67, 80), noteOff(2400, 1, 67),
                                              noteOn(3840, 1, 65, 70), noteOff(4000, 1, 65),
                                              noteOn(5760, 1, 64, 60), noteOff(6000, 1, 64),
                                              noteOn(7680, 1, 60, 50), noteOff(8000, 1, 60)});
    // The text splits on spaces and CR LF into eight tokens, the break included. The five notes
    // fall 1920 ticks apart into segments C, G, F, C, C, so C's list gets three patterns and F's
    // note lasts 4000 - 3840 = 160. The closing names the second and third C by their pattern
    // indexes 1 and 2.
    const std::optional<Template> first = learnTemplate(performance, "C G F C C |\r\nG C");
    // The note at 0 has no end, so it is learned with 960 ticks; two tokens make only a last pair,
    // hence no successions.
    const std::optional<Template> second = learnTemplate(fileBytes({noteOn(0, 1, 50, 40)}), "Dm Dm");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());

    EXPECT_EQ(first->tokens, (QStringList{"C", "G", "F", "C", "C", "|", "G", "C"}));
    EXPECT_EQ(learnedLibrary(first->patterns),
              (Library{{"C",
                        {{noteAt(0, 60, 90, 480), pedalAt(10, 127)}, {noteAt(0, 64, 60, 240)}, {noteAt(0, 60, 50, 320)}}},
                       {"G", {{noteAt(0, 67, 80, 480)}}},
                       {"F", {{noteAt(0, 65, 70, 160)}}}}));
    // C is followed by G at the start and by C at the fourth token. The C before the break adds
    // nothing, since a break is never a successor, and the final G C is the last pair, which gives
    // no one-token succession.
    EXPECT_EQ(first->successors.value(QStringLiteral("C")), (QStringList{"G", "C"}));
    EXPECT_EQ(first->successors.value(QStringLiteral("C |")), (QStringList{"G"}));
    EXPECT_EQ(segmentsOf(first->closing),
              (std::vector<std::pair<std::string, int>>{{"G", 0}, {"F", 0}, {"C", 1}, {"C", 2}}));
    EXPECT_TRUE(first->notationPath.isEmpty()) << "only the embedded template has a notation";

    EXPECT_EQ(learnedLibrary(second->patterns), (Library{{"Dm", {{noteAt(0, 50, 40, 960)}}}}));
    EXPECT_EQ(segmentsOf(second->closing), (std::vector<std::pair<std::string, int>>{{"Dm", 0}}));
    EXPECT_TRUE(second->successors.isEmpty());
}

// Only the first two cases are expected to learn. Text that is empty before a NUL is refused even
// though tokens follow it, and so is a header that announces no track.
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
