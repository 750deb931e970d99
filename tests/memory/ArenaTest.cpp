#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/resource.h>

#include "Arena.h"

namespace
{
constexpr std::size_t chunk = Arena::chunkBytes;

bool aligned(const void* block)
{
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

// An arena of `chunks` chunks; the object itself is large (its chunk table).
std::unique_ptr<Arena> arenaOf(std::size_t chunks)
{
    auto arena = std::make_unique<Arena>();
    EXPECT_TRUE(arena->reserve(chunks * chunk));
    return arena;
}

// Every size a class serves, at its edges.
constexpr std::size_t sizes[] = {0, 1, 15, 16, 17, 32, 33, 100, 200, 255, 256};

// Blocks of every size, some freed and asked for again in between, each
// filled with its own byte: a block handed out twice, or overlapping
// another, or shorter than asked, shows as a byte overwritten.
TEST(Arena, LiveBlocksAreAlignedAndNeverShared)
{
    const auto arena = arenaOf(Arena::classes);
    struct Live
    {
        unsigned char* block;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    unsigned char fill = 0;
    for (int round = 0; round < 3; ++round)
    {
        for (const std::size_t size : sizes)
            for (int copy = 0; copy < 3; ++copy)
            {
                auto* block = static_cast<unsigned char*>(arena->allocate(size));
                ASSERT_NE(block, nullptr) << size;
                EXPECT_TRUE(aligned(block)) << size;
                EXPECT_TRUE(arena->owns(block)) << size;
                std::memset(block, ++fill, size);
                live.push_back({block, size, fill});
            }
        // Every other block goes back, to be handed out again next round.
        for (std::size_t i = live.size(); i-- > 0;)
            if (i % 2 == 1)
            {
                arena->release(live[i].block);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }
    for (const Live& l : live)
        for (std::size_t i = 0; i < l.size; ++i)
            ASSERT_EQ(l.block[i], l.fill) << l.size;
}

// A class whose chunk is full takes the next free chunk; once none is left,
// a class without a chunk gets nothing, while the others still serve.
TEST(Arena, AClassTakesChunksAsItGrows)
{
    const auto arena = arenaOf(3);
    const std::size_t perChunk = chunk / 48;
    for (std::size_t i = 0; i <= perChunk; ++i) // one more than a chunk holds
        ASSERT_NE(arena->allocate(40), nullptr) << i;
    ASSERT_NE(arena->allocate(16), nullptr); // the third chunk
    EXPECT_EQ(arena->allocate(100), nullptr); // no chunk left for a third class
    EXPECT_NE(arena->allocate(16), nullptr);
    EXPECT_NE(arena->allocate(48), nullptr);
}

// A loop that allocates and frees keeps reusing the same blocks, so it can run
// for ever in a single chunk.
TEST(Arena, AllocateAndFreeLoopDoesNotGrow)
{
    const auto arena = arenaOf(1);
    for (int i = 0; i < 100000; ++i)
    {
        void* a = arena->allocate(16);
        void* b = arena->allocate(16);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        arena->release(a);
        arena->release(b);
    }
}

TEST(Arena, LargeSizesAndOutsideBlocksAreNotItsOwn)
{
    const auto arena = arenaOf(1);
    EXPECT_EQ(arena->allocate(257), nullptr);
    void* outside = std::malloc(16);
    EXPECT_FALSE(arena->owns(outside));
    std::free(outside);
}

TEST(Arena, AnEmptyArenaServesNothing)
{
    for (const std::size_t bytes : {std::size_t{0}, chunk - 1})
    {
        SCOPED_TRACE(bytes);
        auto arena = std::make_unique<Arena>();
        EXPECT_FALSE(arena->reserve(bytes)); // less than a chunk
        EXPECT_EQ(arena->allocate(16), nullptr);
        int local = 0;
        EXPECT_FALSE(arena->owns(&local));
        EXPECT_FALSE(arena->giveBackUnused());
    }
}

TEST(Arena, ReservesOnlyOnce)
{
    const auto arena = arenaOf(1);
    EXPECT_FALSE(arena->reserve(4 * chunk));
    EXPECT_EQ(arena->reservedBytes(), chunk);
}

// Under an address-space limit the unused reservation goes back half at a
// time; what was handed out stays, and so does the class's current chunk.
TEST(Arena, GivesBackWhatItNeverUsed)
{
    const auto arena = arenaOf(9);
    void* block = arena->allocate(32);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(arena->giveBackUnused()); // 8 unused: 4 go back
    EXPECT_EQ(arena->reservedBytes(), 5 * chunk);
    EXPECT_TRUE(arena->giveBackUnused()); // 2 go back
    EXPECT_TRUE(arena->giveBackUnused()); // 1
    EXPECT_TRUE(arena->giveBackUnused()); // the last one
    EXPECT_FALSE(arena->giveBackUnused());
    EXPECT_EQ(arena->reservedBytes(), chunk);
    EXPECT_TRUE(arena->owns(block));
    EXPECT_NE(arena->allocate(32), nullptr);  // the chunk it has
    EXPECT_EQ(arena->allocate(64), nullptr);  // no new chunk
}

TEST(Arena, ReservationLeavesHalfOfADataLimitToMalloc)
{
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_DATA, &previous), 0);
    rlimit lowered = previous;
    lowered.rlim_cur = std::size_t{8} << 30;
    if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < lowered.rlim_cur)
        GTEST_SKIP() << "the hard data limit is below 8 GiB";
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &lowered), 0);
    const std::size_t bytes = arenaBytesWithinLimits();
    ::setrlimit(RLIMIT_DATA, &previous);
    EXPECT_EQ(bytes, std::size_t{4} << 30);
}

#ifdef PALIMORA_GLOBAL_ARENA
// In a build with the arena, small blocks of the global operator new are the
// arena's; larger ones are not its own.
TEST(GlobalOperatorNew, SmallBlocksComeFromTheProgramArena)
{
    void* small = ::operator new(32);
    EXPECT_TRUE(programArena.owns(small));
    ::operator delete(small, 32);

    void* large = ::operator new(257);
    EXPECT_FALSE(programArena.owns(large));
    ::operator delete(large);
}
#endif
}
