#include "Arena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

// Sanitizers must see every allocation through their own allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PALIMORA_GLOBAL_ARENA 0
#elif !defined(PALIMORA_GLOBAL_ARENA)
#define PALIMORA_GLOBAL_ARENA 1
#endif

Arena reserveArena(std::size_t classBytes)
{
    Arena arena;
    classBytes = classBytes / Arena::granule * Arena::granule;
    if (classBytes == 0 || classBytes > SIZE_MAX / Arena::classes)
        return arena;
    void* range = ::mmap(nullptr, classBytes * Arena::classes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return arena;
    arena.base = static_cast<char*>(range);
    arena.classBytes = classBytes;
    for (std::size_t c = 0; c < Arena::classes; ++c)
    {
        arena.next[c] = arena.base + c * classBytes;
        arena.end[c] = arena.next[c] + classBytes;
    }
    return arena;
}

void* allocateFromArena(Arena& arena, std::size_t size)
{
    // An empty arena serves nothing: its ranges are all empty.
    if (size > Arena::granule * Arena::classes)
        return nullptr;
    const std::size_t c = size == 0 ? 0 : (size - 1) / Arena::granule;
    if (void* block = arena.freed[c])
    {
        arena.freed[c] = *static_cast<void**>(block);
        return block;
    }
    const std::size_t blockBytes = (c + 1) * Arena::granule;
    if (static_cast<std::size_t>(arena.end[c] - arena.next[c]) < blockBytes)
        return nullptr;
    void* block = arena.next[c];
    arena.next[c] += blockBytes;
    return block;
}

bool arenaOwns(const Arena& arena, const void* block)
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto base = reinterpret_cast<std::uintptr_t>(arena.base);
    return arena.base != nullptr && address >= base && address - base < arena.classBytes * Arena::classes;
}

void releaseToArena(Arena& arena, void* block)
{
    const std::size_t c = static_cast<std::size_t>(static_cast<char*>(block) - arena.base) / arena.classBytes;
    *static_cast<void**>(block) = arena.freed[c];
    arena.freed[c] = block;
}

#if PALIMORA_GLOBAL_ARENA
namespace
{
// Up to 4 GiB of addresses per class (the longest piece uses about 0.7 GiB
// of one), less where the system grants less, as under a memory checker.
Arena largestArena()
{
    for (std::size_t classBytes = std::size_t{1} << 32; classBytes >= (std::size_t{1} << 26); classBytes /= 2)
    {
        Arena arena = reserveArena(classBytes);
        if (arena.base != nullptr)
            return arena;
    }
    return Arena();
}

// Constant-initialised, so it is usable before any constructor runs; the
// first request reserves the range.
Arena programArena;
bool reserved = false;

// Out of line, so that the allocation path keeps no frame for it.
[[gnu::noinline, gnu::cold]] void reserveProgramArena()
{
    reserved = true;
    programArena = largestArena();
}

Arena& globalArena()
{
    if (!reserved) [[unlikely]]
        reserveProgramArena();
    return programArena;
}

// As the standard operator new: past the arena, malloc; when that fails, the
// installed new_handler, again and again, or std::bad_alloc without one.
void* allocate(std::size_t size)
{
    if (void* block = allocateFromArena(globalArena(), size))
        return block;
    for (;;)
    {
        if (void* block = std::malloc(size == 0 ? 1 : size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void release(void* block) noexcept
{
    if (block == nullptr)
        return;
    Arena& arena = globalArena();
    if (arenaOwns(arena, block))
        releaseToArena(arena, block);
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
    try
    {
        return allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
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
#endif
