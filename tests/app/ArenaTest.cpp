#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>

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

// Size asked for, and the block size its class hands out.
const struct
{
    std::size_t size;
    std::size_t block;
} classCases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {200, 208}, {255, 256}, {256, 256}};

TEST(Arena, BlocksOfAClassAreAlignedAndFollowOneAnother)
{
    const auto arena = arenaOf(Arena::classes);
    for (const auto& c : classCases)
    {
        SCOPED_TRACE(c.size);
        char* first = static_cast<char*>(arena->allocate(c.size));
        char* second = static_cast<char*>(arena->allocate(c.size));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(aligned(first));
        EXPECT_EQ(second - first, static_cast<std::ptrdiff_t>(c.block));
        EXPECT_TRUE(arena->owns(first));
        std::memset(first, 0xAB, c.size); // writable over the whole size
    }
}

TEST(Arena, ClassesDoNotShareBlocks)
{
    const auto arena = arenaOf(Arena::classes);
    std::set<void*> seen;
    for (std::size_t size = 1; size <= 256; ++size)
        EXPECT_TRUE(seen.insert(arena->allocate(size)).second) << size;
}

TEST(Arena, AFreedBlockIsReusedByItsClassOnly)
{
    const auto arena = arenaOf(Arena::classes);
    void* block = arena->allocate(24);
    arena->release(block);
    EXPECT_NE(arena->allocate(16), block); // another class
    EXPECT_EQ(arena->allocate(30), block); // same class of 32 bytes
    EXPECT_NE(arena->allocate(32), block); // handed out once

    // Last freed, first reused.
    void* a = arena->allocate(64);
    void* b = arena->allocate(64);
    arena->release(a);
    arena->release(b);
    EXPECT_EQ(arena->allocate(64), b);
    EXPECT_EQ(arena->allocate(64), a);
}

// A class whose chunk is full takes the next free chunk; blocks freed there
// still go back to their own class.
TEST(Arena, AClassTakesChunksAsItGrows)
{
    const auto arena = arenaOf(3);
    const std::size_t perChunk = chunk / 48;
    void* last = nullptr;
    for (std::size_t i = 0; i <= perChunk; ++i) // one more than a chunk holds
        ASSERT_NE(last = arena->allocate(40), nullptr) << i;
    void* other = arena->allocate(16); // the third chunk
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(arena->allocate(100), nullptr); // no chunk left for a third class
    arena->release(last);
    arena->release(other);
    EXPECT_EQ(arena->allocate(16), other);
    EXPECT_EQ(arena->allocate(48), last);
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
// arena's and are reused by their class; larger ones are not its own.
TEST(GlobalOperatorNew, SmallBlocksComeFromTheProgramArena)
{
    void* small = ::operator new(32);
    EXPECT_TRUE(programArena.owns(small));
    const auto address = reinterpret_cast<std::uintptr_t>(small);
    ::operator delete(small, 32);
    void* again = ::operator new(24);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again), address);
    ::operator delete(again);

    void* large = ::operator new(257);
    EXPECT_FALSE(programArena.owns(large));
    ::operator delete(large);
}
#endif
}
