// Preloaded into the program by one saving test, apart from the other
// interference because it replaces malloc (which a sanitizer build keeps for
// itself): once PALIMORA_MALLOC_FAILS_AFTER bytes have been written to
// regular files, malloc, calloc and realloc fail, as memory running out half
// way through writing a file.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace
{
bool memoryGone = false;
long long written = 0;

void* failed()
{
    errno = ENOMEM;
    return nullptr;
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

void* malloc(std::size_t size)
{
    return memoryGone ? failed() : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    return memoryGone ? failed() : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    return memoryGone ? failed() : __libc_realloc(block, size);
}
}
