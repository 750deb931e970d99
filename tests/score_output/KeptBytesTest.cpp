// The score writer's store of measure copies: each copy reads back as it was
// kept, whatever is kept after it and however long, until the limit, past
// which nothing is.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "KeptBytes.h"

// Fills a KeptBytes store bounded by a byte count and checks the optional views that keep returns.
// Each view must still hold its bytes after later copies are added, including one of several
// megabytes. A copy is refused only when size() plus its length would pass the limit, and with a
// limit of zero even one byte is refused.
TEST(KeptBytes, CopiesReadBackAsKeptUntilTheLimit)
{
    KeptBytes kept(100000);
    std::vector<std::string> originals;
    std::vector<std::string_view> copies;
    for (int k = 0;; ++k)
    {
        // Lengths run from 1 to 997, and the leading digit differs from the fill letter, so a copy
        // read at a wrong offset shows: k=996 gives '6' followed by 996 'i's.
        std::string bytes(std::size_t(1 + k % 997), char('a' + k % 26));
        bytes.front() = char('0' + k % 10);
        const auto copy = kept.keep(bytes);
        if (!copy)
        {
            EXPECT_GT(kept.size() + bytes.size(), 100000u) << "refused with room left";
            break;
        }
        originals.push_back(bytes);
        copies.push_back(*copy);
    }
    ASSERT_GT(copies.size(), 100u);
    for (std::size_t k = 0; k < copies.size(); ++k)
        ASSERT_EQ(copies[k], originals[k]) << "copy " << k;
    // room+1 bytes must be refused and exactly room bytes accepted, which fills the store to
    // 100000.
    const std::size_t room = 100000 - kept.size();
    EXPECT_FALSE(kept.keep(std::string(room + 1, 'y'))) << "kept past the limit";
    ASSERT_TRUE(kept.keep(std::string(room, 'z'))) << "the exact rest refused";
    EXPECT_EQ(kept.size(), 100000u);
    EXPECT_FALSE(kept.keep("a")) << "kept past the limit";
    EXPECT_EQ(copies.front(), originals.front()) << "the first copy changed by the last";
}

TEST(KeptBytes, ACopyLongerThanARangeIsKeptWhole)
{
    KeptBytes kept(std::size_t(8) << 20);
    const auto before = kept.keep("before");
    std::string longer(std::size_t(3) << 20, 'x');
    longer.back() = 'y';
    const auto copy = kept.keep(longer);
    const auto after = kept.keep("after");
    ASSERT_TRUE(before && copy && after);
    EXPECT_EQ(*copy, longer);
    EXPECT_EQ(*before, "before");
    EXPECT_EQ(*after, "after");
}

TEST(KeptBytes, NoRoomKeepsNothing)
{
    KeptBytes kept(0);
    EXPECT_FALSE(kept.keep("a"));
    EXPECT_EQ(kept.size(), 0u);
}
