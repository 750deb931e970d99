#include "OutOfMemory.h"

#include <cstddef>
#include <new>

#include <unistd.h>

#include "TemporaryFile.h"

namespace
{
std::FILE* memoryConsole = stdout;
}

void reportOutOfMemoryOn(std::FILE* console)
{
    memoryConsole = console;
    std::set_new_handler(endForLackOfMemory);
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
    void* block = __real_malloc(size);
    if (block == nullptr && size != 0)
        endForLackOfMemory();
    return block;
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    void* block = __real_calloc(count, size);
    if (block == nullptr && count != 0 && size != 0)
        endForLackOfMemory();
    return block;
}

// realloc(block, 0) frees the block and may return null: not a failure.
void* __wrap_realloc(void* block, std::size_t size)
{
    void* grown = __real_realloc(block, size);
    if (grown == nullptr && size != 0)
        endForLackOfMemory();
    return grown;
}
}
