#include "InPlaceWriting.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SaveInProgress.h"

namespace
{
void (*lockWaitAnnouncer)(const char*) = nullptr;
bool flushing = true;

bool withinFileSizeLimit(std::uint64_t end)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur)
    {
        errno = EFBIG;
        return false;
    }
    return true;
}

// Claims the disk blocks of `size` bytes from `start` without changing the
// file's length or content: afterwards overwriting them cannot run out of
// room. A file system that cannot reserve is written without.
bool reserve(int fd, off_t start, std::uint64_t size)
{
    return size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, start, static_cast<off_t>(size)) == 0 ||
           errno == EOPNOTSUPP;
}

// Cuts the file where the writing stopped.
bool cutHere(int fd)
{
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    return end >= 0 && ::ftruncate(fd, end) == 0;
}

// Saves of this program to one file take turns; the lock goes with the
// descriptor. Another program's lock may be held for long: say so first.
void takeTurn(int fd, const char* path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK && lockWaitAnnouncer != nullptr)
        lockWaitAnnouncer(path);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
}

// The whole of a streamed content, written into an unnamed file that
// vanishes when closed: in `directory` where it can be made (on the disk),
// else in memory. Returns its descriptor and size, or -1.
int writeAside(const FileContent& content, int directory, std::uint64_t& size)
{
    Descriptor aside(directory >= 0 ? ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1);
    if (aside.fd < 0)
        aside.fd = ::memfd_create("palimora-save", MFD_CLOEXEC);
    struct stat status;
    if (aside.fd < 0 || !writeContent(aside.fd, content) || ::fstat(aside.fd, &status) != 0)
        return -1;
    size = static_cast<std::uint64_t>(status.st_size);
    const int fd = aside.fd;
    aside.fd = -1;
    return fd;
}
}

void announceLockWaitsWith(void (*announce)(const char* path))
{
    lockWaitAnnouncer = announce;
}

bool flush(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    return (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) || !flushing || ::fsync(fd) == 0;
}

bool flushesEachWrite()
{
    return flushing;
}

void flushEachWrite(bool flushingNow)
{
    flushing = flushingNow;
}

bool writeInPlace(Descriptor& file, const FileContent& content, int directory, const char* path)
{
    struct stat status;
    if (::fstat(file.fd, &status) != 0)
        return false;
    // Aside first: a content still to be made that would overwrite a regular
    // file, and one that fills a file of its own, wherever it goes.
    Descriptor aside;
    FileContent ready = content;
    if ((!content.whole && S_ISREG(status.st_mode)) || content.fill)
    {
        std::uint64_t size = 0;
        aside.fd = writeAside(content, directory, size);
        if (aside.fd < 0)
            return false;
        ready = copiedFrom(aside.fd, size);
    }
    if (!S_ISREG(status.st_mode))
    {
        const bool ok = writeContent(file.fd, ready) && flush(file.fd);
        return file.close() && ok;
    }
    const int flags = ::fcntl(file.fd, F_GETFL);
    const off_t start = flags != -1 && (flags & O_APPEND) != 0 ? status.st_size : ::lseek(file.fd, 0, SEEK_CUR);
    if (flags == -1 || start < 0 || !withinFileSizeLimit(static_cast<std::uint64_t>(start) + *ready.size))
        return false;
    takeTurn(file.fd, path);
    const SignalsHeld held;
    const bool ok = reserve(file.fd, start, *ready.size) && !held.endingPending() && writeContent(file.fd, ready) &&
                    cutHere(file.fd) && (!flushing || ::fsync(file.fd) == 0);
    if (ok && !flushing)
        noteWrittenSystem(file.fd, path);
    return file.close() && ok;
}
