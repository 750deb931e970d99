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
