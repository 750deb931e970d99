// The program's global operator new and delete, compiled in only where the
// build has the arena (PALIMORA_ARENA): blocks of up to 256 bytes come from
// the program's arena, reserved on the first request; larger ones, and all
// once the arena is used up, from malloc. In the program malloc never returns
// null (OutOfMemory.h ends the run first); where it can, as in the tests, a
// null becomes std::bad_alloc, as the standard asks.
#include <cstdlib>
#include <new>

#include "Arena.h"

namespace
{
bool reserved = false;

// Everything but a block from a reserved arena, out of line so that the
// common path stays small enough to be inlined into its callers: the arena's
// reservation on the first request (an empty arena serves nothing, so the
// first request always comes here), then malloc.
[[gnu::noinline]] void* allocateElsewhere(std::size_t size) noexcept
{
    if (!reserved)
    {
        reserved = true;
        programArena.reserve(arenaBytesWithinLimits());
        if (void* block = programArena.allocate(size))
            return block;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrNull(std::size_t size) noexcept
{
    if (void* block = programArena.allocate(size)) [[likely]]
        return block;
    return allocateElsewhere(size);
}

void* allocate(std::size_t size)
{
    if (void* block = allocateOrNull(size)) [[likely]]
        return block;
    throw std::bad_alloc();
}

void release(void* block) noexcept
{
    if (programArena.owns(block))
        programArena.release(block);
    else
        std::free(block);
}
}

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    release(block);
}
