// The style catalog: names, the default, the list, and every style's
// resources present in the program.
#include <set>
#include <string>

#include <QFile>

#include <gtest/gtest.h>

#include "StyleCatalog.h"

namespace
{
QByteArray resource(const char* path)
{
    QFile file(QString::fromLatin1(path));
    // A path that cannot be opened gives an empty array, so the size assertion below fails the
    // test instead of reading anything.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

TEST(StyleCatalog, NamesAreUniqueAndFound)
{
    std::set<std::string_view> names;
    for (const Style& style : styles())
    {
        // insert reports false on a repeat, so a duplicate name fails here with that name printed;
        // findStyle must return the catalog's own entry, not a copy.
        EXPECT_TRUE(names.insert(style.name).second) << style.name;
        EXPECT_EQ(findStyle(style.name), &style);
    }
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(&defaultStyle(), &styles().front());
    EXPECT_EQ(defaultStyle().name, "ballad");
    // Lookup is exact: a different case, a trailing space or an empty name finds nothing.
    for (const char* unknown : {"", "Nocturne", "nocturne ", "waltz"})
        EXPECT_EQ(findStyle(unknown), nullptr) << unknown;
}

TEST(StyleCatalog, TheDefaultKeepsTheTemplateAndItsTempos)
{
    const Style& style = defaultStyle();
    EXPECT_STREQ(style.performancePath, ":/palimora.mid");
    EXPECT_STREQ(style.chordTextPath, ":/palimoradata");
    EXPECT_EQ(style.fastestTempo, 450000);
    EXPECT_EQ(style.slowestTempo, 650000);
    EXPECT_EQ(style.mode, KeyMode::major);
}

TEST(StyleCatalog, EveryStyleHasItsResourcesAndATempoRange)
{
    int minor = 0;
    for (const Style& style : styles())
    {
        SCOPED_TRACE(std::string(style.name));
        const QByteArray performance = resource(style.performancePath);
        // Fourteen bytes is a whole MIDI header chunk: the four-byte "MThd", a four-byte length
        // and six bytes of data.
        ASSERT_GE(performance.size(), 14);
        EXPECT_EQ(performance.left(4), QByteArray("MThd"));
        EXPECT_FALSE(resource(style.chordTextPath).trimmed().isEmpty());
        EXPECT_TRUE(resource(style.notationPath).startsWith("palimoranotation 1\n"));
        // Tempos are microseconds per beat, so the fastest is the smaller number; 250000 gives
        // 60000000 / 250000 = 240 beats a minute.
        EXPECT_LT(style.fastestTempo, style.slowestTempo);
        EXPECT_GE(style.fastestTempo, 250000); // no faster than 240 a minute
        minor += style.mode == KeyMode::minor;
    }
    EXPECT_GE(minor, 1);
}

TEST(StyleCatalog, TheListHasOneStyleALine)
{
    const std::string list = styleList();
    std::string expected;
    for (const Style& style : styles())
    {
        // A tab inside a sentence would make the name/sentence split of each line ambiguous.
        EXPECT_EQ(style.sentence.find('\t'), std::string_view::npos);
        EXPECT_EQ(style.sentence.back(), '.');
        expected += std::string(style.name) + "\t" + std::string(style.sentence) + "\n";
    }
    EXPECT_EQ(list, expected);
}
