#include <QSet>

#include "NamedCases.h"
#include "StageTestSupport.h"

namespace
{
struct TextCase : testsupport::Named
{
    QByteArray text;
    QStringList tokens;
};

class ChordTextCases : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ChordTextCases, SplitsIntoTokens)
{
    const QStringList tokens = loadChordTokens(GetParam().text);
    EXPECT_EQ(tokens, GetParam().tokens) << tokens.join(QLatin1Char('/')).toStdString();
}

const TextCase textCases[] = {
    {"RunsOfWhiteSpaceAndLineBreaks", QByteArray("  Cp\t\tAm\r\n\r\nG  "), {"Cp", "Am", "G"}},
    {"NulEndsTheText", QByteArray("Cp Am\0G F", 9), {"Cp", "Am"}},
    {"NulFirstLeavesNothing", QByteArray("\0Cp", 3), {""}},
    {"EmptyTextGivesOneEmptyToken", QByteArray(), {""}},
    {"WhiteSpaceOnlyGivesOneEmptyToken", QByteArray(" \t\r\n \v\f "), {""}},
    {"PhraseBreakIsAToken", QByteArray("A | B"), {"A", "|", "B"}},
    {"CaseIsKept", QByteArray("cp Cp CP"), {"cp", "Cp", "CP"}},
    // Bytes above 127 are Latin-1 characters, one each, not UTF-8 sequences.
    {"BytesAreLatin1", QByteArray("\xE9t\xE9 \xC3\xA9"),
     {QString::fromUtf8("\xC3\xA9t\xC3\xA9"), QString::fromUtf8("\xC3\x83\xC2\xA9")}},
    // Read as Latin-1, byte A0 is NO-BREAK SPACE and byte 85 NEXT LINE; both
    // count as white space, so they separate tokens and are trimmed away.
    {"NoBreakSpaceSeparates", QByteArray("Cp\xA0" "Am"), {"Cp", "Am"}},
    {"NextLineSeparates", QByteArray("Cp\x85" "G"), {"Cp", "G"}},
    {"MixedRunIsOneSeparator", QByteArray("Cp \xA0\x85\t" "G"), {"Cp", "G"}},
    {"TrimmedAtBothEnds", QByteArray("\xA0\x85" "Cp" "\x85\xA0"), {"Cp"}},
    {"OnlyTheseBytesGiveOneEmptyToken", QByteArray("\xA0\x85"), {""}},
};

PALIMORA_NAMED_CASES(ChordText, ChordTextCases, textCases);

// The positions the rest of the program relies on: token 169 labels the
// template's last segment, the tokens after it and the breaks only take part
// in the successions, and "C" is the walk's fallback. The chord text is not
// made from the score, so editing the score leaves these as they are.
TEST(EmbeddedChordText, HasTheKnownTokens)
{
    const ChordTokens tokens = loadChordTokens(embeddedResource(embeddedChordTextPath));
    ASSERT_EQ(tokens.size(), 181);
    EXPECT_EQ(tokens.first(), "Cp");
    EXPECT_EQ(tokens.at(169), "C");
    EXPECT_EQ(tokens.last(), "Gp");
    EXPECT_EQ(QSet<QString>(tokens.cbegin(), tokens.cend()).size(), 78);

    const QStringList tail = tokens.mid(170);
    const QStringList expectedTail{"A", "upA2", "|", "dmFPhx", "Cp", "|", "dmFPhx", "G", "|", "dmFPhx", "Gp"};
    EXPECT_EQ(tail, expectedTail) << tail.join(QLatin1Char(' ')).toStdString();

    std::vector<qsizetype> breaks;
    std::vector<qsizetype> cs;
    for (qsizetype i = 0; i < tokens.size(); ++i)
    {
        if (tokens.at(i) == "|")
            breaks.push_back(i);
        if (tokens.at(i) == "C")
            cs.push_back(i);
    }
    EXPECT_EQ(breaks, (std::vector<qsizetype>{172, 175, 178}));
    EXPECT_EQ(cs, (std::vector<qsizetype>{14, 44, 129, 152, 169}));
}
}
