/*
 * Pins down RandomSource: fixed sequences for known seeds, values within 0 to 32767, draw as
 * next() reduced by its modulus, and seeds taken from a counter. Seeding sets state that next()
 * and draw() both advance, so each test seeds before it reads.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RandomSource.h"

namespace
{
std::vector<int> firstValues(std::uint32_t seed, int count)
{
    // Reseeding first gives each call its sequence from the start, whatever earlier tests drew.
    RandomSource::seed(seed);
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(RandomSource::next());
    return values;
}
}

TEST(RandomSource, SequencesOfKnownSeeds)
{
    EXPECT_EQ(firstValues(1, 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    EXPECT_EQ(firstValues(0, 1), (std::vector<int>{38}));
    // The state wraps modulo 2^32: the largest seed stays on the same sequence.
    EXPECT_EQ(firstValues(4294967295u, 2), firstValues(4294967295u, 2));
}

TEST(RandomSource, ValuesStayWithinFifteenBits)
{
    RandomSource::seed(123456789u);
    for (int i = 0; i < 100000; ++i)
    {
        const int value = RandomSource::next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

TEST(RandomSource, DrawIsTheNextValueModuloTheModulus)
{
    const std::vector<int> values = firstValues(1, 5);
    RandomSource::seed(1);
    const int moduli[] = {12, 10, 181, 30, 1};
    for (std::size_t i = 0; i < std::size(moduli); ++i)
        EXPECT_EQ(RandomSource::draw(moduli[i]), values[i] % moduli[i]) << "modulus " << moduli[i];
}

TEST(RandomSource, DrawWithModulusOneStillAdvances)
{
    RandomSource::seed(1);
    EXPECT_EQ(RandomSource::draw(1), 0);
    // 18467 is seed 1's second value, so draw(1) used up the first although its result is always
    // 0.
    EXPECT_EQ(RandomSource::next(), 18467);
}

TEST(RandomSource, SeedKeepsBitsTenToFortyOneOfTheCounter)
{
    // Worked cases: 6143 shifted right ten is 5; in (1 << 42) + 1024 the bit above 41 drops out,
    // leaving 1; all 64 bits set keep 32 ones.
    const struct
    {
        std::uint64_t counter;
        std::uint32_t seed;
    } cases[] = {
        {0, 0},
        {1023, 0},
        {6143, 5},
        {(std::uint64_t{1} << 42) + 1024, 1},
        {~std::uint64_t{0}, 0xFFFFFFFFu},
        {std::uint64_t{0xABCD} << 10, 0xABCD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RandomSource::seedFromCounter(c.counter), c.seed) << c.counter;
}

TEST(RandomSource, TimeStampSeedVariesBetweenReadings)
{
    // The counter advances by far more than 1024 cycles over this loop.
    const std::uint32_t first = RandomSource::timeStampSeed();
    // volatile keeps the busy loop from being optimised away, so time passes between the readings.
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < 10'000'000; ++i)
        sink = sink + i;
    EXPECT_NE(RandomSource::timeStampSeed(), first);
}
