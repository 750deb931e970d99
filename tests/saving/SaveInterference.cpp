// Preloaded into the program by the saving tests, to make things happen at
// exact points of a save that no outside process could hit reliably:
//   PALIMORA_SWAP_NAME, _FROM, _TO: right after the program's first fstatat of
//     an entry called NAME, rename FROM over TO (an attacker's swap).
//     With PALIMORA_SWAP_SKIP=N, the first N looks at NAME pass.
//   PALIMORA_RAISE, PALIMORA_RAISE_AT: raise signal RAISE at the first call
//     of AT, "fsync" or "fallocate" (the start of an in-place write), or,
//     for "write-in-place", right after the first write that follows a
//     fallocate (half way through an in-place write).
//   PALIMORA_TRACE: append "fsync-file FD", "fsync-directory FD", "fallocate"
//     and "rename" lines to this file as the calls happen.
//   PALIMORA_REPLACE_NAME, _TIMES: right after each of the program's first
//     TIMES fstatat calls on an entry called NAME, put a new file there by a
//     rename, as another save keeps doing while this one looks.
//   PALIMORA_FAIL_DIRECTORY_SYNC: fsync of a directory fails with EIO.
//   PALIMORA_LOCK_HOLDER: a process that holds a lock on the target; it is
//     sent SIGTERM (and so lets go) once the program found the lock taken.
//   PALIMORA_TRACE also gets "fdatasync-file FD", "syncfs DEVICE" (the file system's device
//     number) for each syncfs, and "sync" for each sync.
//   PALIMORA_RAISE_AT may also be "rename-N": right after the Nth rename;
//     or "look-NAME": right after an fstatat of an entry called NAME. With
//     PALIMORA_RAISE_SKIP=N the first N times the point is reached pass.
//   PALIMORA_FAIL_PREAD_AT=N: the Nth pread of an unnamed file fails with
//     EIO (a disk error reading back what the program keeps aside).
//   PALIMORA_FAIL_THREADS: pthread_create fails with EAGAIN, as it does when
//     no memory is left for a thread's stack.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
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
bool reserved = false;
int replaced = 0;
int renames = 0;
int preads = 0;

void raiseAt(const char* call)
{
    const char* at = std::getenv("PALIMORA_RAISE_AT");
    if (raised || at == nullptr || std::strcmp(at, call) != 0)
        return;
    static int passed = 0;
    if (const char* skip = std::getenv("PALIMORA_RAISE_SKIP"); skip && passed++ < std::atoi(skip))
        return;
    raised = true;
    ::raise(std::atoi(std::getenv("PALIMORA_RAISE")));
}

void swapAfterLookingAt(const char* name)
{
    const char* wanted = std::getenv("PALIMORA_SWAP_NAME");
    if (swapped || wanted == nullptr || std::strcmp(name, wanted) != 0)
        return;
    static int passed = 0;
    if (const char* skip = std::getenv("PALIMORA_SWAP_SKIP"); skip && passed++ < std::atoi(skip))
        return;
    swapped = true;
    if (std::rename(std::getenv("PALIMORA_SWAP_FROM"), std::getenv("PALIMORA_SWAP_TO")) != 0)
        std::abort(); // the test's set-up is broken: make it visible
}

void replaceAfterLookingAt(int directory, const char* name)
{
    const char* wanted = std::getenv("PALIMORA_REPLACE_NAME");
    const char* times = std::getenv("PALIMORA_REPLACE_TIMES");
    if (wanted == nullptr || times == nullptr || std::strcmp(name, wanted) != 0 || replaced >= std::atoi(times))
        return;
    ++replaced;
    static const char other[] = "another save\n";
    const int fd = ::openat(directory, "other-save", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, other, sizeof other - 1) != static_cast<ssize_t>(sizeof other - 1) || ::close(fd) != 0 ||
        ::renameat(directory, "other-save", directory, name) != 0)
        std::abort();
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
    replaceAfterLookingAt(directory, name);
    raiseAt((std::string("look-") + name).c_str());
    return result;
}

int fstatat64(int directory, const char* name, struct stat64* status, int flags)
{
    using Fstatat64 = int (*)(int, const char*, struct stat64*, int);
    static const Fstatat64 next = real<Fstatat64>("fstatat64");
    const int result = next(directory, name, status, flags);
    swapAfterLookingAt(name);
    replaceAfterLookingAt(directory, name);
    raiseAt((std::string("look-") + name).c_str());
    return result;
}

int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync next = real<Fsync>("fsync");
    raiseAt("fsync");
    struct stat status;
    const bool directory = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    trace(directory ? "fsync-directory" : "fsync-file", fd);
    if (directory && std::getenv("PALIMORA_FAIL_DIRECTORY_SYNC"))
    {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

// The interposed call must have the C library's name, which is also that of
// its record for fcntl locks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const Flock next = real<Flock>("flock");
    const int result = next(fd, operation);
    if (result != 0 && errno == EWOULDBLOCK)
        if (const char* holder = std::getenv("PALIMORA_LOCK_HOLDER"))
        {
            ::kill(std::atoi(holder), SIGTERM);
            errno = EWOULDBLOCK;
        }
    return result;
}
#pragma GCC diagnostic pop

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    using Fallocate = int (*)(int, int, off_t, off_t);
    static const Fallocate next = real<Fallocate>("fallocate");
    raiseAt("fallocate");
    trace("fallocate");
    reserved = true;
    return next(fd, mode, offset, length);
}

ssize_t write(int fd, const void* data, std::size_t size)
{
    using Write = ssize_t (*)(int, const void*, std::size_t);
    static const Write next = real<Write>("write");
    const ssize_t result = next(fd, data, size);
    if (reserved)
        raiseAt("write-in-place");
    return result;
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
    {
        trace("rename");
        char name[32];
        std::snprintf(name, sizeof name, "rename-%d", ++renames);
        raiseAt(name);
    }
    return result;
}

int fdatasync(int fd)
{
    using Fdatasync = int (*)(int);
    static const Fdatasync next = real<Fdatasync>("fdatasync");
    trace("fdatasync-file", fd);
    return next(fd);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    using Renameat = int (*)(int, const char*, int, const char*);
    static const Renameat next = real<Renameat>("renameat");
    const int result = next(fromDirectory, from, toDirectory, to);
    if (result == 0)
        trace("rename");
    return result;
}

int syncfs(int fd)
{
    using Syncfs = int (*)(int);
    static const Syncfs next = real<Syncfs>("syncfs");
    struct stat status;
    if (::fstat(fd, &status) == 0)
        trace("syncfs", static_cast<int>(status.st_dev));
    return next(fd);
}

void sync()
{
    using Sync = void (*)();
    static const Sync next = real<Sync>("sync");
    trace("sync");
    next();
}

ssize_t pread(int fd, void* data, std::size_t size, off_t at)
{
    using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
    static const Pread next = real<Pread>("pread");
    struct stat status;
    const char* failAt = std::getenv("PALIMORA_FAIL_PREAD_AT");
    if (failAt && ::fstat(fd, &status) == 0 && status.st_nlink == 0 && ++preads == std::atoi(failAt))
    {
        errno = EIO;
        return -1;
    }
    return next(fd, data, size, at);
}

ssize_t pread64(int fd, void* data, std::size_t size, off_t at)
{
    return pread(fd, data, size, at);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = real<Create>("pthread_create");
    if (std::getenv("PALIMORA_FAIL_THREADS"))
        return EAGAIN;
    return next(thread, attributes, start, argument);
}
}
