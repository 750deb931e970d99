/*
 * Checks a SoundFont before anything is composed. It opens the given path, or the fallback,
 * without blocking, and requires a regular file. It then reads the first twelve bytes and compares
 * them with the RIFF "sfbk" signature. The reason for a failure comes back as text, and success
 * comes back as an empty string.
 */
#include "SoundFont.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads up to `size` bytes from the start of the file; the count read, or -1.
ssize_t readStart(int fd, unsigned char* bytes, std::size_t size)
{
    std::size_t got = 0;
    // read may return fewer bytes than asked, so the loop runs until the buffer is full or the
    // file ends; a short file gives a count below `size`.
    while (got < size)
    {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}
}

std::string soundFontProblem(const char* path, const char* fallback)
{
    const bool given = path != nullptr;
    const std::string name = given ? path : fallback;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not hang the run
    if (fd < 0)
    {
        // Only a missing fallback names the package to install; a missing path that was given
        // reports strerror's reason.
        if (!given && (errno == ENOENT || errno == ENOTDIR))
            return "no General MIDI SoundFont at " + name + ": install the package " + defaultSoundFontPackage +
                   " or give --soundfont FILE";
        return "cannot read the SoundFont " + name + ": " + std::strerror(errno);
    }
    struct stat status{};
    unsigned char start[12] = {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t got = regular ? readStart(fd, start, sizeof start) : 0;
    // errno is saved because close could change it before the message is built.
    const int readErrno = errno;
    ::close(fd);
    if (!regular)
        return "the SoundFont " + name + " is not a regular file";
    if (got < 0)
        return "cannot read the SoundFont " + name + ": " + std::strerror(readErrno);
    // Bytes 0 to 3 must be "RIFF" and bytes 8 to 11 "sfbk"; bytes 4 to 7, the chunk size, are not
    // checked.
    if (got < 12 || std::memcmp(start, "RIFF", 4) != 0 || std::memcmp(start + 8, "sfbk", 4) != 0)
        return name + " is not a SoundFont";
    return {};
}
