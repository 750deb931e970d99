#include "Arena.h"

#include <algorithm>

#include <sys/mman.h>
#include <sys/resource.h>

constinit Arena programArena;

bool Arena::reserve(std::size_t bytes) noexcept
{
    bytes = std::min(bytes, maxBytes) / chunkBytes * chunkBytes;
    if (base != nullptr || bytes == 0)
        return false;
    void* range = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return false;
    base = untouched = static_cast<char*>(range);
    limit = base + bytes;
    return true;
}

void* Arena::allocateFromNewChunk(SizeClass& c) noexcept
{
    if (untouched == limit)
        return nullptr;
    const auto index = static_cast<std::size_t>(&c - sizes);
    c.blockBytes = (index + 1) * granule;
    chunkClass[static_cast<std::size_t>(untouched - base) / chunkBytes] = static_cast<std::uint8_t>(index);
    c.next = untouched;
    c.end = untouched + chunkBytes / c.blockBytes * c.blockBytes;
    untouched += chunkBytes;
    void* block = c.next;
    c.next += c.blockBytes;
    return block;
}

bool Arena::giveBackUnused() noexcept
{
    const std::size_t unusedChunks = static_cast<std::size_t>(limit - untouched) / chunkBytes;
    if (unusedChunks == 0)
        return false;
    // The upper half, or the last chunk: a long run may still want the rest.
    char* from = limit - (unusedChunks + 1) / 2 * chunkBytes;
    if (::munmap(from, static_cast<std::size_t>(limit - from)) != 0)
        return false;
    limit = from;
    return true;
}

std::size_t arenaBytesWithinLimits() noexcept
{
    std::size_t bytes = Arena::maxBytes;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA})
    {
        rlimit limit{};
        // Half of a limit: the sequence's pointer array, the encoded file and
        // the libraries take the rest, and an unused part goes back on demand.
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            bytes = std::min<std::size_t>(bytes, limit.rlim_cur / 2);
    }
    return bytes;
}
