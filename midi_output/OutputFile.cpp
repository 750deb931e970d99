#include "OutputFile.h"

#include <cerrno>
#include <string>

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TemporaryFile.h"

juce::MidiFile createOutputFile()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarterNote);
    return file;
}

juce::MemoryBlock renderOutputFile(juce::MidiFile& file, juce::MidiMessageSequence& sequence)
{
    sequence.updateMatchedPairs();

    // The file's track takes the events over instead of copying them: a long
    // piece holds tens of millions of events.
    file.addTrack(juce::MidiMessageSequence());
    const_cast<juce::MidiMessageSequence*>(file.getTrack(file.getNumTracks() - 1))->swapWith(sequence);

    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream(bytes, false);
        file.writeTo(stream);
    } // the stream trims the block to the bytes written when it closes
    return bytes;
}

namespace
{
// A descriptor closed when it goes out of scope.
struct Descriptor
{
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Closes now, reporting a failure: a delayed write error shows up here.
    bool close()
    {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }
    int fd;
};

bool writeAll(int fd, const juce::MemoryBlock& bytes)
{
    const char* data = static_cast<const char*>(bytes.getData());
    std::size_t size = bytes.getSize();
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A regular file's bytes must be on the disk before the save counts as done;
// pipes, terminals and devices cannot be synced and need not be.
bool flushIfRegular(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && (!S_ISREG(status.st_mode) || ::fsync(fd) == 0);
}

// The directory that holds the last component of `path`, opened once: every
// later step names the target relative to it, so no component of the path can
// be swapped in between. Read access is needed only to flush it.
int openDirectoryOf(const std::string& path, std::string& name)
{
    const auto slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string directory =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// After a rename the new entry is lasting only once the directory is flushed.
// A handle opened without read access cannot be flushed, nor can some file
// systems flush directories at all; that is not a failure of the save.
bool flushDirectory(int directory)
{
    return ::fsync(directory) == 0 || errno == EBADF || errno == EINVAL;
}

// Truncates and writes an open file where it stands: every name of it sees the
// new bytes, and its owner, permissions and attributes stay as they are.
bool writeInPlace(Descriptor& file, const juce::MemoryBlock& bytes)
{
    struct stat status;
    if (::fstat(file.fd, &status) != 0)
        return false;
    bool ok = !S_ISREG(status.st_mode) || ::ftruncate(file.fd, 0) == 0;
    ok = ok && writeAll(file.fd, bytes) && flushIfRegular(file.fd);
    return file.close() && ok;
}

// Fills the temporary file, puts it on the disk and renames it to `name`;
// with `keepExisting` an entry that appeared there meanwhile is not replaced.
// On failure the temporary file is removed.
bool commit(int directory, const std::string& name, Descriptor& temporary, const juce::MemoryBlock& bytes,
            bool keepExisting)
{
    bool ok = writeAll(temporary.fd, bytes) && ::fsync(temporary.fd) == 0;
    ok = temporary.close() && ok;
    ok = ok && commitTemporaryFile(name.c_str(), keepExisting);
    if (!ok)
        abandonTemporaryFile();
    return ok && flushDirectory(directory);
}

// What copying the old file's metadata onto its replacement came to.
enum class Copied
{
    all,
    notAllowed, // the replacement cannot be made identical: write in place
    failed,
};

// Owner first (a change of owner clears the set-id bits), then the mode with
// any access control list, then the extended attributes.
Copied copyMetadata(int from, const struct stat& old, int to)
{
    const auto refused = [] { return errno == EPERM || errno == EACCES || errno == ENOTSUP; };
    if (::fchown(to, old.st_uid, old.st_gid) != 0)
        return refused() ? Copied::notAllowed : Copied::failed;
    if (::perm_copy_fd(nullptr, from, nullptr, to, nullptr) != 0)
        return refused() ? Copied::notAllowed : Copied::failed;
    if (::attr_copy_fd(nullptr, from, nullptr, to, nullptr, nullptr) != 0)
        return refused() ? Copied::notAllowed : Copied::failed;
    return Copied::all;
}

// A regular file with one name: the new bytes go to a temporary file beside it
// that takes its metadata and then replaces it in one rename. When the
// directory refuses a new entry, or the old metadata cannot be carried over,
// the file is written in place instead, as the shell's `>` would.
bool replaceFile(int directory, const std::string& name, Descriptor& old, const struct stat& status,
                 const juce::MemoryBlock& bytes)
{
    Descriptor temporary(createTemporaryFile(directory, 0600));
    if (temporary.fd < 0)
        return (errno == EACCES || errno == EPERM) && writeInPlace(old, bytes);

    const Copied copied = copyMetadata(old.fd, status, temporary.fd);
    if (copied != Copied::all)
    {
        temporary.close();
        abandonTemporaryFile();
        return copied == Copied::notAllowed && writeInPlace(old, bytes);
    }
    return commit(directory, name, temporary, bytes, false);
}

// Nothing at the name: a new file, created with mode 0666 so that the umask
// and a default ACL of the directory apply, and put in place by a rename that
// never replaces what may have appeared there meanwhile.
bool createFile(int directory, const std::string& name, const juce::MemoryBlock& bytes)
{
    Descriptor temporary(createTemporaryFile(directory, 0666));
    return temporary.fd >= 0 && commit(directory, name, temporary, bytes, true);
}

// A symbolic link is followed by the kernel, exactly as `>` follows it: the
// file it names is written in place or, when missing, created; the link stays.
// The kernel's rules for links in shared directories apply.
bool writeThroughLink(int directory, const std::string& name, const juce::MemoryBlock& bytes)
{
    Descriptor file(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666));
    if (file.fd < 0)
        return false;
    const bool ok = writeAll(file.fd, bytes) && flushIfRegular(file.fd);
    return file.close() && ok;
}
}

bool writeOutputFile(const char* path, const juce::MemoryBlock& bytes)
{
    const SaveSignalGuard guard;
    std::string name;
    const Descriptor directory(openDirectoryOf(path, name));
    if (directory.fd < 0)
        return false;

    struct stat seen;
    if (::fstatat(directory.fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && createFile(directory.fd, name, bytes);
    if (S_ISLNK(seen.st_mode))
        return writeThroughLink(directory.fd, name, bytes);

    // Opening for writing asks the kernel whether this user may write the
    // file, as `>` does. Without following links: if the entry was swapped for
    // a link since it was looked at, nothing is written anywhere.
    Descriptor existing(::openat(directory.fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat status;
    if (existing.fd < 0 || ::fstat(existing.fd, &status) != 0)
        return false;
    if (status.st_dev != seen.st_dev || status.st_ino != seen.st_ino)
        return false;
    // Devices and pipes are written where they stand; a file with several
    // names is written in place so that every name sees the new piece.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1)
        return writeInPlace(existing, bytes);
    return replaceFile(directory.fd, name, existing, status, bytes);
}

bool saveOutputFile(juce::MidiFile& file, juce::MidiMessageSequence& sequence, const char* path)
{
    return writeOutputFile(path, renderOutputFile(file, sequence));
}
