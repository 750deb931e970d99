// Preloaded into the program by the saving tests, to make things happen at
// exact points of a save that no outside process could hit reliably:
//   PALIMORA_SWAP_NAME, _FROM, _TO: right after the program's first fstatat of
//     an entry called NAME, rename FROM over TO (an attacker's swap).
//   PALIMORA_RAISE, PALIMORA_RAISE_AT: raise signal RAISE at the first call
//     of AT, "fsync" or "fallocate" (the start of an in-place write).
//   PALIMORA_TRACE: append "fsync-file FD", "fsync-directory FD", "fallocate"
//     and "rename" lines to this file as the calls happen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void trace(const char* what, int fd = -1)
{
    if (const char* path = std::getenv("PALIMORA_TRACE"))
        if (std::FILE* log = std::fopen(path, "a"))
        {
            if (fd >= 0)
                std::fprintf(log, "%s %d\n", what, fd);
            else
                std::fprintf(log, "%s\n", what);
            std::fclose(log);
        }
}

bool swapped = false;
bool raised = false;

void raiseAt(const char* call)
{
    const char* at = std::getenv("PALIMORA_RAISE_AT");
    if (raised || at == nullptr || std::strcmp(at, call) != 0)
        return;
    raised = true;
    ::raise(std::atoi(std::getenv("PALIMORA_RAISE")));
}

void swapAfterLookingAt(const char* name)
{
    const char* wanted = std::getenv("PALIMORA_SWAP_NAME");
    if (swapped || wanted == nullptr || std::strcmp(name, wanted) != 0)
        return;
    swapped = true;
    if (std::rename(std::getenv("PALIMORA_SWAP_FROM"), std::getenv("PALIMORA_SWAP_TO")) != 0)
        std::abort(); // the test's set-up is broken: make it visible
}
}

extern "C"
{
int fstatat(int directory, const char* name, struct stat* status, int flags)
{
    using Fstatat = int (*)(int, const char*, struct stat*, int);
    static const Fstatat next = real<Fstatat>("fstatat");
    const int result = next(directory, name, status, flags);
    swapAfterLookingAt(name);
    return result;
}

int fstatat64(int directory, const char* name, struct stat64* status, int flags)
{
    using Fstatat64 = int (*)(int, const char*, struct stat64*, int);
    static const Fstatat64 next = real<Fstatat64>("fstatat64");
    const int result = next(directory, name, status, flags);
    swapAfterLookingAt(name);
    return result;
}

int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync next = real<Fsync>("fsync");
    raiseAt("fsync");
    struct stat status;
    trace(::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? "fsync-directory" : "fsync-file", fd);
    return next(fd);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    using Fallocate = int (*)(int, int, off_t, off_t);
    static const Fallocate next = real<Fallocate>("fallocate");
    raiseAt("fallocate");
    trace("fallocate");
    return next(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length)
{
    return fallocate(fd, mode, offset, length);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags)
{
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
    static const Renameat2 next = real<Renameat2>("renameat2");
    const int result = next(fromDirectory, from, toDirectory, to, flags);
    if (result == 0)
        trace("rename");
    return result;
}
}
