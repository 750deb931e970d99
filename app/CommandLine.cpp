#include "CommandLine.h"

#include <cstring>
#include <limits>

std::int32_t parseDecimalInteger(const char* text)
{
    while (*text != '\0' && std::strchr(" \t\n\v\f\r", *text) != nullptr)
        ++text;

    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;

    // Past 2^31 the result is saturated anyway, so stop accumulating there.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (magnitude < limit)
            magnitude = magnitude * 10 + (*text - '0');

    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
