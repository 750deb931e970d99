// A bump allocator for small blocks, behind the program's global operator new
// and delete: the run is short and single-threaded and allocates tens of
// millions of small, equal records that live until it ends. Each size class
// (16, 32, ... 256 bytes) has its own reserved address range, so a block needs
// no header and its class follows from its address; freed blocks go on their
// class's free list and are handed out again first.
#pragma once

#include <cstddef>

struct Arena
{
    static constexpr std::size_t granule = 16; // the alignment operator new promises
    static constexpr std::size_t classes = 16; // blocks of 16 to 256 bytes

    char* base = nullptr;          // null when nothing could be reserved
    std::size_t classBytes = 0;    // address range of each class
    char* next[classes] = {};      // next untouched block of each class
    char* end[classes] = {};       // end of each class's range
    void* freed[classes] = {};     // last freed block of each class, linked through its first bytes
};

// Reserves `classBytes` of address space for each size class; pages are
// committed as they are first used. A failed reservation leaves the arena
// empty, so every request falls through to malloc.
Arena reserveArena(std::size_t classBytes);

// A block of `size` bytes (0 counts as 1) from the arena, or null when the
// size is above the largest class or the class's range is used up.
void* allocateFromArena(Arena& arena, std::size_t size);

// Whether `block` lies in the arena's reserved range.
bool arenaOwns(const Arena& arena, const void* block);

// Puts an owned block on its class's free list.
void releaseToArena(Arena& arena, void* block);
