// Seeds that make the random source give chosen draws, so that a test can
// force a walk or a rendering down the path it means to check.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "RandomSource.h"

namespace testsupport
{
// One draw a seed must give: draw(modulus) == value, or anything when value
// is anyValue.
struct WantedDraw
{
    int modulus;
    int value;
};

inline constexpr int anyValue = -1;

// The first seed below 2^26 whose draws, made in this order, give the
// wanted values.
inline std::optional<std::uint32_t> seedGiving(const std::vector<WantedDraw>& draws)
{
    for (std::uint32_t seed = 0; seed < (1u << 26); ++seed)
    {
        RandomSource random(seed);
        bool matches = true;
        for (const WantedDraw& d : draws)
        {
            const int value = random.draw(d.modulus);
            if (d.value != anyValue && value != d.value)
            {
                matches = false;
                break;
            }
        }
        if (matches)
            return seed;
    }
    return std::nullopt;
}

// Seeds `random` so that its next draws are the wanted ones; use as
// ASSERT_TRUE(forceDraws(random, {...})). The seed is stored in *used when
// asked for.
inline ::testing::AssertionResult forceDraws(RandomSource& random, const std::vector<WantedDraw>& draws,
                                             std::uint32_t* used = nullptr)
{
    const std::optional<std::uint32_t> seed = seedGiving(draws);
    if (!seed)
        return ::testing::AssertionFailure() << "no seed below 2^26 gives these draws";
    random.seed(*seed);
    if (used)
        *used = *seed;
    return ::testing::AssertionSuccess();
}

// The value a source of `seed` gives after `skipped` values.
inline int valueAfter(std::uint32_t seed, int skipped)
{
    RandomSource random(seed);
    for (int i = 0; i < skipped; ++i)
        random.next();
    return random.next();
}
}
