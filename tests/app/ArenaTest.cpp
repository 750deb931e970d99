#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "Arena.h"

namespace
{
constexpr std::size_t smallRange = 4096; // per class: 256 blocks of 16 bytes, 16 of 256

bool aligned(const void* block)
{
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

// Size asked for, and the block size its class hands out.
const struct
{
    std::size_t size;
    std::size_t block;
} classCases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {200, 208}, {255, 256}, {256, 256}};

TEST(Arena, BlocksOfAClassAreAlignedAndFollowOneAnother)
{
    Arena arena = reserveArena(smallRange);
    ASSERT_NE(arena.base, nullptr);
    for (const auto& c : classCases)
    {
        SCOPED_TRACE(c.size);
        char* first = static_cast<char*>(allocateFromArena(arena, c.size));
        char* second = static_cast<char*>(allocateFromArena(arena, c.size));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(aligned(first));
        EXPECT_EQ(second - first, static_cast<std::ptrdiff_t>(c.block));
        EXPECT_TRUE(arenaOwns(arena, first));
        std::memset(first, 0xAB, c.size); // writable over the whole size
    }
}

TEST(Arena, ClassesDoNotShareBlocks)
{
    Arena arena = reserveArena(smallRange);
    std::set<void*> seen;
    for (std::size_t size = 1; size <= 256; ++size)
        EXPECT_TRUE(seen.insert(allocateFromArena(arena, size)).second) << size;
}

TEST(Arena, AFreedBlockIsReusedByItsClassOnly)
{
    Arena arena = reserveArena(smallRange);
    void* block = allocateFromArena(arena, 24);
    releaseToArena(arena, block);
    EXPECT_NE(allocateFromArena(arena, 16), block); // another class
    EXPECT_EQ(allocateFromArena(arena, 30), block); // same class of 32 bytes
    EXPECT_NE(allocateFromArena(arena, 32), block); // handed out once

    // Last freed, first reused.
    void* a = allocateFromArena(arena, 64);
    void* b = allocateFromArena(arena, 64);
    releaseToArena(arena, a);
    releaseToArena(arena, b);
    EXPECT_EQ(allocateFromArena(arena, 64), b);
    EXPECT_EQ(allocateFromArena(arena, 64), a);
}

// A loop that allocates and frees keeps reusing the same blocks, so it can run
// for ever in a class range that holds only 256 blocks.
TEST(Arena, AllocateAndFreeLoopDoesNotGrow)
{
    Arena arena = reserveArena(smallRange);
    for (int i = 0; i < 100000; ++i)
    {
        void* a = allocateFromArena(arena, 16);
        void* b = allocateFromArena(arena, 16);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        releaseToArena(arena, a);
        releaseToArena(arena, b);
    }
}

TEST(Arena, UsedUpClassAndLargeSizesGiveNull)
{
    Arena arena = reserveArena(smallRange);
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(allocateFromArena(arena, 256), nullptr) << i;
    EXPECT_EQ(allocateFromArena(arena, 250), nullptr); // its 4096 bytes are used up
    EXPECT_NE(allocateFromArena(arena, 100), nullptr); // other classes still serve
    EXPECT_EQ(allocateFromArena(arena, 257), nullptr);

    void* outside = std::malloc(16);
    EXPECT_FALSE(arenaOwns(arena, outside));
    std::free(outside);
}

TEST(Arena, FailedReservationServesNothing)
{
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{15}, SIZE_MAX / 2})
    {
        SCOPED_TRACE(bytes);
        Arena arena = reserveArena(bytes);
        EXPECT_EQ(arena.base, nullptr);
        EXPECT_EQ(allocateFromArena(arena, 16), nullptr);
        int local = 0;
        EXPECT_FALSE(arenaOwns(arena, &local));
    }
}

// The program's operator new, arena or not, behaves as the standard one when
// memory runs out: it calls the new_handler until that gives up, then throws.
int handlerCalls = 0;

void giveUpOnSecondCall()
{
    if (++handlerCalls == 2)
        std::set_new_handler(nullptr);
}

TEST(GlobalOperatorNew, CallsTheNewHandlerThenThrows)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's operator new reports an impossible size instead";
#endif
    handlerCalls = 0;
    const std::new_handler previous = std::set_new_handler(giveUpOnSecondCall);
    // More than any machine has, yet below the sizes the compiler rejects.
    volatile std::size_t huge = SIZE_MAX / 4;
    EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
    EXPECT_EQ(handlerCalls, 2);
    std::set_new_handler(previous);

    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
}

TEST(GlobalOperatorNew, SmallAndLargeBlocksRoundTrip)
{
    for (const std::size_t size : {std::size_t{1}, std::size_t{32}, std::size_t{256}, std::size_t{257},
                                   std::size_t{1} << 20})
    {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(::operator new(size));
        EXPECT_TRUE(aligned(block));
        std::memset(block, 0x5A, size);
        EXPECT_EQ(block[size - 1], 0x5A);
        ::operator delete(block, size);
        auto* array = new unsigned char[size]();
        EXPECT_EQ(array[size - 1], 0);
        delete[] array;
    }
}
}
