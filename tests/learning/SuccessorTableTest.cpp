#include <set>

#include <QSet>

#include "NamedCases.h"
#include "StageTestSupport.h"

namespace
{
using stagetest::GlobalTables;

using Table = std::map<std::string, std::vector<std::string>>;

Table successorTable()
{
    Table result;
    for (auto it = SuccessorTable.cbegin(); it != SuccessorTable.cend(); ++it)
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

class SuccessionCases : public GlobalTables, public ::testing::WithParamInterface<SuccessionCase>
{
};

TEST_P(SuccessionCases, BuildsTheTable)
{
    ChordTokens = GetParam().tokens;
    buildSuccessorTable();
    EXPECT_EQ(successorTable(), GetParam().table);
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

class EmbeddedSuccession : public GlobalTables
{
protected:
    void SetUp() override
    {
        GlobalTables::SetUp();
        loadChordTokens();
        buildSuccessorTable();
        table = successorTable();
    }

    Table table;
};

TEST_F(EmbeddedSuccession, KeyAndEntryCounts)
{
    int oneTokenKeys = 0, twoTokenKeys = 0, oneTokenEntries = 0, twoTokenEntries = 0, keysWithRepeats = 0;
    for (const auto& [key, successors] : table)
    {
        const bool pair = key.find(' ') != std::string::npos;
        (pair ? twoTokenKeys : oneTokenKeys) += 1;
        (pair ? twoTokenEntries : oneTokenEntries) += static_cast<int>(successors.size());
        if (std::set<std::string>(successors.begin(), successors.end()).size() < successors.size())
            ++keysWithRepeats;
    }
    EXPECT_EQ(table.size(), 229u);
    EXPECT_EQ(oneTokenKeys, 78);
    EXPECT_EQ(twoTokenKeys, 151);
    EXPECT_EQ(oneTokenEntries, 176);
    EXPECT_EQ(twoTokenEntries, 176);
    EXPECT_EQ(keysWithRepeats, 20);
}

TEST_F(EmbeddedSuccession, KnownLists)
{
    const Table expected = {
        {"Cp", {"Cp2", "Cp2", "Cp", "Cp", "Amp", "upD", "CP", "upCp", "Amp", "Cph", "augCp", "Cp", "GP"}},
        {"C", {"augC", "C2", "Cp", "C2", "A"}},
        {"|", {"dmFPhx", "dmFPhx", "dmFPhx"}},
        {"| dmFPhx", {"Cp", "G", "Gp"}},
        {"upA2 |", {"dmFPhx"}},
        {"Cp |", {"dmFPhx"}},
        {"G |", {"dmFPhx"}},
        {"dmFPhx", {"dmFPhx", "dmFPhx", "dmFPhx", "CP", "dmFP2hx", "Cp", "G"}},
        {"Cx", {"upCP2x"}},
    };
    for (const auto& [key, successors] : expected)
    {
        const auto found = table.find(key);
        ASSERT_NE(found, table.end()) << key;
        EXPECT_EQ(found->second, successors) << key;
    }
    EXPECT_EQ(table.count("Gp Cx"), 0u);
}

TEST_F(EmbeddedSuccession, EveryEntryIsATokenOfTheTextButNeverABreak)
{
    const QSet<QString> tokens(ChordTokens.cbegin(), ChordTokens.cend());
    for (const auto& [key, successors] : table)
        for (const std::string& s : successors)
        {
            EXPECT_NE(s, "|") << key;
            EXPECT_TRUE(tokens.contains(QString::fromStdString(s))) << key << " -> " << s;
        }
}
}
