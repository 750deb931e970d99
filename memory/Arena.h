// Small blocks for the program's operator new: sixteen size classes (16, 32,
// ... 256 bytes), each with a free list, carved from one reserved range of
// address space. A run allocates tens of millions of equal, small records that
// live until it ends; a block needs no header, because the range is handed to
// the classes in chunks and a table tells each chunk's class.
#pragma once

#include <cstddef>
#include <cstdint>

class Arena
{
public:
    static constexpr std::size_t granule = 16; // the alignment operator new promises
    static constexpr std::size_t classes = 16; // blocks of 16 to 256 bytes
    static constexpr std::size_t chunkBytes = std::size_t{1} << 19;
    static constexpr std::size_t maxBytes = std::size_t{1} << 35; // 32 GiB, 65536 chunks

    // Empty: serves nothing until reserved. Constant, so that the program's
    // arena is usable before any constructor runs.
    constexpr Arena() = default;

    // Reserves `bytes` (rounded down to whole chunks, at most maxBytes) of
    // address space, without committing memory: pages are committed as they
    // are first used. Only an empty arena reserves; false when nothing could be.
    bool reserve(std::size_t bytes) noexcept;

    // A block of `size` bytes (0 counts as 1), 16-byte aligned, or null when
    // the size is above 256 or the range is used up.
    void* allocate(std::size_t size) noexcept
    {
        if (size > granule * classes)
            return nullptr;
        SizeClass& c = sizes[size == 0 ? 0 : (size - 1) / granule];
        if (void* block = c.freed)
        {
            c.freed = *static_cast<void**>(block);
            return block;
        }
        if (c.next == c.end) [[unlikely]]
            return allocateFromNewChunk(c);
        void* block = c.next;
        c.next += c.blockBytes;
        return block;
    }

    bool owns(const void* block) const noexcept
    {
        return reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(base) <
               static_cast<std::size_t>(limit - base);
    }

    // Puts a block this arena handed out on its class's free list.
    void release(void* block) noexcept
    {
        const std::size_t chunk = static_cast<std::size_t>(static_cast<char*>(block) - base) / chunkBytes;
        SizeClass& c = sizes[chunkClass[chunk]];
        *static_cast<void**>(block) = c.freed;
        c.freed = block;
    }

    // Returns half of the range never handed out to the system, so that a
    // failed malloc can try again under an address-space limit. False when
    // less than a chunk was left to give.
    bool giveBackUnused() noexcept;

    std::size_t reservedBytes() const noexcept { return static_cast<std::size_t>(limit - base); }

private:
    struct SizeClass
    {
        char* next = nullptr; // next untouched block of the class's current chunk
        char* end = nullptr;  // end of the usable part of that chunk
        void* freed = nullptr; // last freed block, linked through its first bytes
        std::size_t blockBytes = 0;
    };

    // Out of line, so that allocate stays small enough to be inlined.
    [[gnu::noinline, gnu::cold]] void* allocateFromNewChunk(SizeClass& c) noexcept;

    char* base = nullptr;
    char* untouched = nullptr; // start of the chunks no class has taken yet
    char* limit = nullptr;     // end of the reservation
    SizeClass sizes[classes] = {};
    std::uint8_t chunkClass[maxBytes / chunkBytes] = {};
};

// How much address space the program's arena reserves: maxBytes, or less
// under an address-space or data limit (RLIMIT_AS, RLIMIT_DATA), so that what
// the limit leaves stays available to malloc.
std::size_t arenaBytesWithinLimits() noexcept;

// The program's one arena. Builds with the arena (PALIMORA_ARENA) route the
// global operator new and delete through it and reserve it on first use;
// without, it stays empty.
extern constinit Arena programArena;
