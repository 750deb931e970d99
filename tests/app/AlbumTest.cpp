/*
 * Checks that manifestText writes a header and then one line of six tab-separated fields for each
 * piece. Tabs, line breaks, carriage returns and backslashes in a file name are written as
 * escapes, so a piece never spans two lines.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Album.h"

namespace
{
// getline yields no empty part after a trailing separator, so manifest text ending in "\n" splits
// into exactly its header and its two piece lines.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    return parts;
}

// Whatever a name holds, each piece is one line of six fields, and the name
// reads back from its field.
TEST(Manifest, NamesWithTabsOrLineBreaksKeepOnePieceALine)
{
    struct Case
    {
        std::string name, field;
    };
    // Backslashes are doubled as well, so a name that holds a literal backslash and t stays apart
    // from one that holds a tab.
    const std::vector<Case> cases{
        {"plain-1.mid", "plain-1.mid"},
        {"a b-1.mid", "a b-1.mid"},
        {"tab\there-1.mid", "tab\\there-1.mid"},
        {"two\nlines-1.mid", "two\\nlines-1.mid"},
        {"dos\r\n-1.mid", "dos\\r\\n-1.mid"},
        {"back\\slash\\t-1.mid", "back\\\\slash\\\\t-1.mid"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        // A tempo of 500000 microseconds per quarter note is written as 120.0 (60000000 / 500000),
        // and 600000 as 100.0. The second piece has no other files, so its line ends in an empty
        // sixth field after the tab.
        const std::string text =
            manifestText({{c.name, 7, "Eb", 500000, 8, {c.name + ".wav", "s.xml"}}, {"next.mid", 9, "C", 600000, 8, {}}});
        const std::vector<std::string> lines = split(text, '\n');
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "file\tseed\tkey\ttempo\tbars\tother files");
        const std::vector<std::string> fields = split(lines[1], '\t');
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(fields[0], c.field);
        EXPECT_EQ(fields[1], "7");
        EXPECT_EQ(fields[3], "120.0");
        // The other files share one field, joined by single spaces, and each is escaped like the
        // name.
        EXPECT_EQ(fields[5], c.field + ".wav s.xml");
        EXPECT_EQ(lines[2], "next.mid\t9\tC\t100.0\t8\t");
    }
}
}
