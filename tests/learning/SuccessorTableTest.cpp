#include <QSet>

#include "NamedCases.h"
#include "StageTestSupport.h"

namespace
{
using Table = std::map<std::string, std::vector<std::string>>;

Table tableOf(const SuccessorTable& table)
{
    Table result;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
    {
        auto& list = result[it.key().toStdString()];
        for (const QString& s : it.value())
            list.push_back(s.toStdString());
    }
    return result;
}

struct SuccessionCase : testsupport::Named
{
    QStringList tokens;
    Table table;
};

class SuccessionCases : public ::testing::TestWithParam<SuccessionCase>
{
};

TEST_P(SuccessionCases, BuildsTheTable)
{
    EXPECT_EQ(tableOf(buildSuccessorTable(GetParam().tokens)), GetParam().table);
}

const SuccessionCase successionCases[] = {
    {"NoTokens", {}, {}},
    {"OneToken", {"X"}, {}},
    // The last pair is never a one-token succession.
    {"TwoTokens", {"X", "Y"}, {}},
    {"ThreeTokens", {"X", "Y", "Z"}, {{"X Y", {"Z"}}, {"X", {"Y"}}}},
    {"EveryOccurrenceIsOneEntryInTextOrder",
     {"X", "Y", "Z", "X", "Y", "W"},
     {{"X Y", {"Z", "W"}}, {"Y Z", {"X"}}, {"Z X", {"Y"}}, {"X", {"Y", "Y"}}, {"Y", {"Z"}}, {"Z", {"X"}}}},
    // A break as the second token only stops the one-token rule of that pass.
    {"BreakSecond", {"X", "|", "Z"}, {{"X |", {"Z"}}}},
    // A break as the third token only stops the pair rule of that pass.
    {"BreakThird", {"X", "Y", "|"}, {{"X", {"Y"}}}},
    // A break may start a key but is never a successor.
    {"BreakInsideText",
     {"a", "|", "b", "c"},
     {{"a |", {"b"}}, {"| b", {"c"}}, {"|", {"b"}}}},
    {"OnlyBreaks", {"|", "|", "|", "|"}, {}},
    {"TokensAreCaseSensitive",
     {"c", "C", "c", "C"},
     {{"c C", {"c"}}, {"C c", {"C"}}, {"c", {"C"}}, {"C", {"c"}}}},
};

PALIMORA_NAMED_CASES(Succession, SuccessionCases, successionCases);

class EmbeddedSuccession : public ::testing::Test
{
protected:
    const ChordTokens text = loadChordTokens(embeddedResource(embeddedChordTextPath));
    const Table table = tableOf(buildSuccessorTable(text));
};

// On the whole chord text, whose counts the golden pieces pin: every key is
// a token of the text or two tokens that stand side by side in it, and every
// entry is a token of the text but never a break.
TEST_F(EmbeddedSuccession, KeysAndEntriesComeFromTheText)
{
    const QSet<QString> tokens(text.cbegin(), text.cend());
    QSet<QString> neighbours;
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        neighbours.insert(text.at(i) + QLatin1Char(' ') + text.at(i + 1));
    for (const auto& [key, successors] : table)
    {
        const QString k = QString::fromStdString(key);
        EXPECT_TRUE(tokens.contains(k) || neighbours.contains(k)) << key;
        for (const std::string& s : successors)
        {
            EXPECT_NE(s, "|") << key;
            EXPECT_TRUE(tokens.contains(QString::fromStdString(s))) << key << " -> " << s;
        }
    }
}
}
