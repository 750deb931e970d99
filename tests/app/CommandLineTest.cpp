#include <gtest/gtest.h>

#include "CommandLine.h"

TEST(DecimalIntegerRule, Table)
{
    const struct
    {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"100", 100},
        {"0", 0},
        {"-1", -1},
        {"+42", 42},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-5", 0},
        {"--5", 0},
        {" \t\n\v\f\r7", 7},
        {"7 8", 7},
        {"007", 7},
        {"1.9", 1},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"4294967295", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-99999999999999999999999", -2147483647 - 1},
        {"\xc2\xa0" "5", 0}, // only ASCII white space is skipped
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDecimalInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(DecimalIntegerRule, NegativeSeedReadsAsUnsigned)
{
    EXPECT_EQ(static_cast<std::uint32_t>(parseDecimalInteger("-1")), 4294967295u);
}
