#include <gtest/gtest.h>

#include <vector>

#include "RandomSource.h"

// Expected values below were worked out by hand from the generator's
// definition, state = state * 214013 + 2531011 (mod 2^32), value = bits 16..30.
// For example the largest seed is -1 modulo 2^32, so its first state is
// 2531011 - 214013 = 2316998 and its first value 2316998 >> 16 = 35.
namespace
{
struct SequenceCase
{
    const char* name;
    std::uint32_t seed;
    std::vector<int> values;
};

const SequenceCase sequenceCases[] = {
    {"SeedOne", 1, {41, 18467, 6334, 26500, 19169}},
    {"SeedZero", 0, {38, 7719, 21238}},
    // The state wraps modulo 2^32: a wrong width shows from the first value.
    {"LargestSeed", 4294967295u, {35, 29739, 3374, 11141, 31308}},
    // Bit 31 of the state never reaches a value, so this seed repeats seed 0:
    // a value that kept bit 31 as well would be 32768 higher from the first.
    {"TopBitOnly", 2147483648u, {38, 7719, 21238}},
    {"SeedFortyTwo", 42, {175, 400, 17869, 30056}},
};

TEST(RandomSource, SequencesOfKnownSeeds)
{
    for (const SequenceCase& c : sequenceCases)
    {
        SCOPED_TRACE(c.name);
        RandomSource random;
        random.seed(c.seed);
        std::vector<int> values;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            values.push_back(random.next());
        EXPECT_EQ(values, c.values);
    }
}

// One draw per modulus, in order, from a fresh seed; the expected remainders
// come from the sequences above (41 % 12 = 5, 6334 % 181 = 180, ...).
struct DrawCase
{
    const char* name;
    std::uint32_t seed;
    std::vector<int> moduli;
    std::vector<int> draws;
};

const DrawCase drawCases[] = {
    {"SeedOneRunOrder", 1, {12, 10, 181, 30, 1}, {5, 7, 180, 10, 0}},
    {"SeedFortyTwoRunOrder", 42, {12, 10, 181, 30}, {7, 0, 131, 26}},
    {"LargestSeedMixedModuli", 4294967295u, {7, 30, 1000, 2}, {0, 9, 374, 1}},
    // A modulus of one always gives 0 but still uses up a value: the draw
    // after it is the second value of the sequence (18467 % 100 = 67).
    {"ModulusOneStillAdvances", 1, {1, 100}, {0, 67}},
    // Moduli beyond the value range give the value itself.
    {"ModulusAboveTheRange", 0, {40000, 32768}, {38, 7719}},
};

TEST(RandomSource, DrawIsTheNextValueModuloTheModulus)
{
    for (const DrawCase& c : drawCases)
    {
        SCOPED_TRACE(c.name);
        RandomSource random(c.seed);
        std::vector<int> draws;
        for (int modulus : c.moduli)
            draws.push_back(random.draw(modulus));
        EXPECT_EQ(draws, c.draws);
    }
}

// Each source keeps its own state: drawing from one leaves another where it
// was, and seeding one again restarts only that one.
TEST(RandomSource, SourcesAreIndependent)
{
    RandomSource one(1);
    RandomSource other(42);
    EXPECT_EQ(one.next(), 41);
    EXPECT_EQ(other.next(), 175);
    EXPECT_EQ(one.next(), 18467);
    other.seed(42);
    EXPECT_EQ(one.next(), 6334);
    EXPECT_EQ(other.next(), 175);
}

TEST(RandomSource, SeedKeepsBitsTenToFortyOneOfTheCounter)
{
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
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < 10'000'000; ++i)
        sink = sink + i;
    EXPECT_NE(RandomSource::timeStampSeed(), first);
}
}
