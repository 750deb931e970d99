// The process's malloc, calloc, realloc, the aligned allocations and
// pthread_create: the program's
// definitions come first in every lookup, so the shared libraries' calls
// (Qt's, the C++ library's, the audio module's) come here as the program's
// own do. Each calls the C library's and, when that fails, retries after
// giving back address space the arena has not used, and ends the run when
// none is left (OutOfMemory.h): the process's one way through a failed
// allocation, so that a run's fate under a memory limit does not hang on
// which library asked.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include "Arena.h"
#include "OutOfMemory.h"

extern "C"
{
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace
{
// Threads of the audio libraries may fail at once; one at a time gives back.
std::mutex givingBack;

bool madeRoom() noexcept
{
    const std::lock_guard lock(givingBack);
    return programArena.giveBackUnused();
}

// Under an address-space or data limit the arena's unused reservation may be
// what a large block or a thread's stack lacks: give it back, half at a
// time, trying again after each.
template <typename Attempt>
[[gnu::noinline, gnu::cold]] auto retried(Attempt attempt, decltype(attempt()) failure) noexcept
{
    for (;;)
    {
        if (madeRoom())
        {
            if (auto result = attempt(); result != failure)
                return result;
        }
        else
            endForLackOfMemory();
    }
}

using ThreadStart = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

ThreadStart systemThreadStart() noexcept
{
    // Looked up when first needed: the audio libraries start threads only
    // after the program has been running a while.
    static const auto next = reinterpret_cast<ThreadStart>(::dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}
}

extern "C"
{
void* malloc(std::size_t size) noexcept
{
    if (void* block = __libc_malloc(size); block != nullptr || size == 0) [[likely]]
        return block;
    return retried([size] { return __libc_malloc(size); }, nullptr);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (void* block = __libc_calloc(count, size); block != nullptr || count == 0 || size == 0) [[likely]]
        return block;
    return retried([count, size] { return __libc_calloc(count, size); }, nullptr);
}

// realloc(block, 0) frees the block and may return null: not a failure. A
// failed realloc leaves the block as it was, so it can be tried again.
void* realloc(void* block, std::size_t size) noexcept
{
    if (void* grown = __libc_realloc(block, size); grown != nullptr || size == 0) [[likely]]
        return grown;
    return retried([block, size] { return __libc_realloc(block, size); }, nullptr);
}

// The aligned ones (OpenMP's teams, the C++ library's aligned operator new)
// fail the same way. An alignment that is not a power of two is the caller's
// mistake, not a lack of memory.
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    if (void* block = __libc_memalign(alignment, size); block != nullptr || size == 0) [[likely]]
        return block;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return retried([alignment, size] { return __libc_memalign(alignment, size); }, nullptr);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* aligned = memalign(alignment, size);
    if (aligned == nullptr && size != 0)
        return ENOMEM;
    *block = aligned;
    return 0;
}

// A thread's stack is memory too: EAGAIN is what the C library says when it
// cannot map one. (A library told so would otherwise end the run its own
// way, OpenMP's with status 1.)
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept
{
    const ThreadStart next = systemThreadStart();
    if (next == nullptr)
        return EAGAIN;
    const auto attempt = [&] { return next(thread, attributes, start, argument); };
    if (const int status = attempt(); status != EAGAIN) [[likely]]
        return status;
    return retried(attempt, EAGAIN);
}
}
