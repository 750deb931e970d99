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

// Out of line, so that the allocation path keeps no frame for it.
[[gnu::noinline, gnu::cold]] void reserveProgramArena() noexcept
{
    reserved = true;
    programArena.reserve(arenaBytesWithinLimits());
}

void* allocateOrNull(std::size_t size) noexcept
{
    if (!reserved) [[unlikely]]
        reserveProgramArena();
    if (void* block = programArena.allocate(size))
        return block;
    return std::malloc(size == 0 ? 1 : size);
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
