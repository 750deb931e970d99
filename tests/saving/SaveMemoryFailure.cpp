// Preloaded into the program by one saving test, apart from the other
// interference because it replaces the allocator (which a sanitizer build
// keeps for itself): once PALIMORA_MALLOC_FAILS_AFTER bytes have been written
// to regular files, every allocation fails, as memory running out half way
// through writing a file. Both names are replaced: malloc, which the program
// and its libraries call, and __libc_malloc, which the program's own malloc
// calls where it has one.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool memoryGone = false;
long long written = 0;

void* failed()
{
    errno = ENOMEM;
    return nullptr;
}

void* allocate(std::size_t size)
{
    return memoryGone ? failed() : ::memalign(alignof(std::max_align_t), size == 0 ? 1 : size);
}

void* allocateZeroed(std::size_t count, std::size_t size)
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        return failed();
    void* block = allocate(bytes);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    return block;
}

void* reallocate(void* block, std::size_t size)
{
    using Realloc = void* (*)(void*, std::size_t);
    static const Realloc next = reinterpret_cast<Realloc>(::dlsym(RTLD_NEXT, "__libc_realloc"));
    return memoryGone ? failed() : next(block, size);
}
}

extern "C"
{
ssize_t write(int fd, const void* data, std::size_t size)
{
    using Write = ssize_t (*)(int, const void*, std::size_t);
    static const Write next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    const ssize_t result = next(fd, data, size);
    struct stat status;
    if (result > 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        if (const char* limit = std::getenv("PALIMORA_MALLOC_FAILS_AFTER"))
            memoryGone = (written += result) >= std::atoll(limit);
    return result;
}

void* malloc(std::size_t size) noexcept
{
    return allocate(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    return allocateZeroed(count, size);
}

void* realloc(void* block, std::size_t size) noexcept
{
    return reallocate(block, size);
}

// The C library's own names, which it declares in no header.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* __libc_malloc(std::size_t size)
{
    return allocate(size);
}

void* __libc_calloc(std::size_t count, std::size_t size)
{
    return allocateZeroed(count, size);
}

void* __libc_realloc(void* block, std::size_t size)
{
    return reallocate(block, size);
}
}
