#include "OutOfMemory.h"

#include <cstddef>

#include <unistd.h>

#include "Arena.h"
#include "SaveInProgress.h"

namespace
{
std::FILE* memoryConsole = stdout;

// Under an address-space limit the arena's unused reservation may be what a
// large block lacks: give it back, half at a time, and try again.
template <typename Allocation>
void* retried(Allocation allocation)
{
    for (;;)
    {
        if (void* block = allocation())
            return block;
        if (!programArena.giveBackUnused())
            endForLackOfMemory();
    }
}
}

void reportOutOfMemoryOn(std::FILE* console)
{
    memoryConsole = console;
}

void endForLackOfMemory()
{
    abandonTemporaryFile();
    // The stream's buffer exists since the banner: printing needs no memory.
    std::fputs("Error: not enough memory!\n", memoryConsole);
    std::fflush(memoryConsole);
    // Without destructors or exit handlers: the heap may be in any state.
    ::_exit(255);
}

extern "C"
{
#ifdef PALIMORA_GLOBAL_ARENA
// The shared libraries' allocations (Qt's, the C++ library's) come here too,
// since the program's own definitions come first in every lookup: a large
// block that Qt asks for while the arena holds unused space gets that space
// back, as the program's own blocks do, so that a run's fate under a memory
// limit does not hang on which library asked. (A sanitizer build has no
// arena and keeps malloc for its own allocator.)
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) noexcept
{
    if (void* block = __libc_malloc(size); block != nullptr || size == 0) [[likely]]
        return block;
    return retried([size] { return __libc_malloc(size); });
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (void* block = __libc_calloc(count, size); block != nullptr || count == 0 || size == 0) [[likely]]
        return block;
    return retried([count, size] { return __libc_calloc(count, size); });
}

void* realloc(void* block, std::size_t size) noexcept
{
    if (void* grown = __libc_realloc(block, size); grown != nullptr || size == 0) [[likely]]
        return grown;
    return retried([block, size] { return __libc_realloc(block, size); });
}
#endif

void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);

void* __wrap_malloc(std::size_t size)
{
    if (void* block = __real_malloc(size); block != nullptr || size == 0) [[likely]]
        return block;
    return retried([size] { return __real_malloc(size); });
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    if (void* block = __real_calloc(count, size); block != nullptr || count == 0 || size == 0) [[likely]]
        return block;
    return retried([count, size] { return __real_calloc(count, size); });
}

// realloc(block, 0) frees the block and may return null: not a failure. A
// failed realloc leaves the block as it was, so it can be tried again.
void* __wrap_realloc(void* block, std::size_t size)
{
    if (void* grown = __real_realloc(block, size); grown != nullptr || size == 0) [[likely]]
        return grown;
    return retried([block, size] { return __real_realloc(block, size); });
}
}
