#include "FileSaving.h"

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SaveInProgress.h"

namespace
{
// How often a save looks at the path again when another process changed the
// entry between looking and writing (another save to the same path, most
// likely); each look sees the other's finished entry.
constexpr int attempts = 8;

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

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeContent(int fd, const FileContent& content)
{
    return content.write([fd](const void* data, std::size_t size) { return writeAll(fd, data, size); });
}

std::optional<std::uint64_t> sizeOf(const FileContent& content)
{
    if (content.size)
        return content.size;
    std::uint64_t counted = 0;
    if (!content.write([&counted](const void*, std::size_t size) {
            counted += size;
            return true;
        }))
        return std::nullopt;
    return counted;
}

// Off while a batch of saves defers its flushes to flushSavedFiles.
bool flushEachSave = true;

// Regular files and block devices hold the bytes lastingly only once flushed;
// pipes, sockets, terminals and other character devices cannot be flushed.
bool flush(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    return (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) || !flushEachSave || ::fsync(fd) == 0;
}

// After a rename or a creation the new entry is lasting only once the
// directory is flushed. A handle opened without read access cannot be
// flushed, nor can some file systems flush directories at all; that is not a
// failure of the save.
bool flushDirectory(int directory)
{
    return !flushEachSave || ::fsync(directory) == 0 || errno == EBADF || errno == EINVAL;
}

// A path as the directory that holds its last component and that component.
// The directory keeps its final slash ("dir/", "/"); a path without a slash
// lies in ".".
struct PathParts
{
    std::string directory;
    std::string name;
};

PathParts splitPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// The directory that holds the last component of `path`, opened once: every
// later step names the target relative to it, so no component of the path can
// be swapped in between. Read access is needed only to flush it.
int openDirectoryOf(std::string_view path, std::string& name)
{
    PathParts parts = splitPath(path);
    name = std::move(parts.name);
    const int fd = ::open(parts.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : ::open(parts.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A directory with the append-only attribute (chattr +a) takes new entries
// but lets none go: no rename over a file, no removal of a temporary one.
bool appendOnly(int directory)
{
    int flags = 0;
    return ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// The kernel's rule for links in shared directories (fs.protected_symlinks),
// kept whatever the system's setting: in a world-writable sticky directory a
// link is followed only when the user or the directory's owner owns it.
bool mayFollow(int directory, const struct stat& link)
{
    struct stat status;
    if (::fstat(directory, &status) != 0)
        return false;
    const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

bool withinFileSizeLimit(std::uint64_t size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    {
        errno = EFBIG;
        return false;
    }
    return true;
}

// Claims the disk blocks of the first `size` bytes without changing the
// file's length or content: afterwards overwriting them cannot run out of
// room. A file system that cannot reserve is written without.
bool reserve(int fd, std::uint64_t size)
{
    return size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ||
           errno == EOPNOTSUPP;
}

// Cuts the file where the writing stopped.
bool cutHere(int fd)
{
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    return end >= 0 && ::ftruncate(fd, end) == 0;
}

// Writes an open file where it stands: every name of it sees the new bytes,
// and its owner, permissions and attributes stay. A regular file is never
// emptied first: its room is reserved, the new bytes overwrite the old from
// the start and only then is it cut to their length, with the terminating
// signals held back throughout. So a full disk, a file size limit or such a
// signal leaves the old content whole (a signal that came before the first
// byte was written ends the process then, one that came later once the file
// is whole again). Devices, pipes and sockets are written as streams.
bool writeInPlace(Descriptor& file, const FileContent& content)
{
    struct stat status;
    if (::fstat(file.fd, &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode))
    {
        const bool ok = writeContent(file.fd, content) && flush(file.fd);
        return file.close() && ok;
    }
    // Counted before anything is held: a streamed content may take as long to
    // count as to write.
    const std::optional<std::uint64_t> size = sizeOf(content);
    if (!size || !withinFileSizeLimit(*size))
        return false;
    // Saves of this program to the same file take turns; the lock goes with
    // the descriptor.
    ::flock(file.fd, LOCK_EX);
    const TerminatingSignalsHeld held;
    const bool ok = reserve(file.fd, *size) && !held.pending() && writeContent(file.fd, content) &&
                    cutHere(file.fd) && (!flushEachSave || ::fsync(file.fd) == 0);
    return file.close() && ok;
}

// Fills the temporary file, puts it on the disk and renames it to `name`;
// with `keepExisting` an entry that appeared there meanwhile is not replaced
// (errno EEXIST). On failure the temporary file is removed.
bool commit(int directory, const std::string& name, Descriptor& temporary, const FileContent& content,
            bool keepExisting)
{
    bool ok = writeContent(temporary.fd, content) && (!flushEachSave || ::fsync(temporary.fd) == 0);
    ok = temporary.close() && ok;
    ok = ok && commitTemporaryFile(name.c_str(), keepExisting);
    if (!ok)
    {
        const int reason = errno;
        abandonTemporaryFile();
        errno = reason;
        return false;
    }
    return flushDirectory(directory);
}

// What copying the old file's metadata onto its replacement came to.
enum class Copied
{
    all,
    notAllowed, // the replacement cannot be made identical: write in place
    failed,
};

// The attribute flags a user may set (chattr), taken from the old file; the
// new file keeps its own others (such as the file system's extent flag).
bool copyFlags(int from, int to)
{
    int old = 0;
    int now = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0 || ::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
        return true; // a file system without such flags
    const int wanted = (now & ~FS_FL_USER_MODIFIABLE) | (old & FS_FL_USER_MODIFIABLE);
    return wanted == now || ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0;
}

// Owner first (a change of owner clears the set-id bits), then the mode with
// any access control list, the set-id and sticky bits (which the kernel
// clears again when anyone but root writes the file, as with `>`), the extended
// attributes (trusted.* too, where the user may read them) and the flags.
Copied copyMetadata(int from, const struct stat& old, int to)
{
    const bool setId = (old.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0;
    if (::fchown(to, old.st_uid, old.st_gid) == 0 && ::perm_copy_fd(nullptr, from, nullptr, to, nullptr) == 0 &&
        (!setId || ::fchmod(to, old.st_mode & 07777) == 0) &&
        ::attr_copy_fd(nullptr, from, nullptr, to, nullptr, nullptr) == 0 && copyFlags(from, to))
        return Copied::all;
    return errno == EPERM || errno == EACCES || errno == ENOTSUP ? Copied::notAllowed : Copied::failed;
}

// A regular file with one name: the new content goes to a temporary file
// beside it that takes its metadata and then replaces it in one rename. When
// the directory refuses a new entry, or the old metadata cannot be carried
// over, the file is written in place instead, as the shell's `>` would.
bool replaceFile(int directory, const std::string& name, Descriptor& old, const struct stat& status,
                 const FileContent& content)
{
    Descriptor temporary(createTemporaryFile(directory, 0600));
    if (temporary.fd < 0)
        return (errno == EACCES || errno == EPERM) && writeInPlace(old, content);

    const Copied copied = copyMetadata(old.fd, status, temporary.fd);
    if (copied != Copied::all)
    {
        temporary.close();
        abandonTemporaryFile();
        return copied == Copied::notAllowed && writeInPlace(old, content);
    }
    return commit(directory, name, temporary, content, false);
}

enum class Outcome
{
    saved,
    failed,
    lookAgain, // another process changed the entry meanwhile
};

Outcome outcomeOf(bool saved)
{
    return saved ? Outcome::saved : Outcome::failed;
}

// Nothing at the name: a new file, created with mode 0666 so that the umask
// and a default ACL of the directory apply, and put in place by a rename that
// never replaces what may have appeared there meanwhile. An append-only
// directory would keep a temporary file nobody can remove: there the file is
// created under its own name and written in place.
Outcome saveNewFile(int directory, const std::string& name, const FileContent& content)
{
    if (appendOnly(directory))
    {
        Descriptor file(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.fd < 0)
            return errno == EEXIST ? Outcome::lookAgain : Outcome::failed;
        return outcomeOf(writeInPlace(file, content) && flushDirectory(directory));
    }
    Descriptor temporary(createTemporaryFile(directory, 0666));
    if (temporary.fd < 0)
        return Outcome::failed;
    if (commit(directory, name, temporary, content, true))
        return Outcome::saved;
    return errno == EEXIST ? Outcome::lookAgain : Outcome::failed;
}

// The directory a file open as `fd` was just created in, as the kernel tells
// it (through /proc); -1 where it cannot.
int openDirectoryOfOpenFile(int fd)
{
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0 || path[0] != '/')
        return -1;
    std::string name;
    return openDirectoryOf(std::string_view(path, static_cast<std::size_t>(length)), name);
}

// A symbolic link is followed by the kernel, exactly as `>` follows it: the
// file it names is written in place or, when missing, created and its
// directory flushed; the link stays. (A file created so stays, empty, when
// the save fails, as with `>`: another process may have created it at the
// same moment, so it is not ours to remove.)
bool writeThroughLink(int directory, const std::string& name, const FileContent& content)
{
    Descriptor file(::openat(directory, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    const bool created = file.fd < 0 && errno == ENOENT;
    if (created)
        file.fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (file.fd < 0)
        return false;
    const Descriptor createdIn(created ? openDirectoryOfOpenFile(file.fd) : -1);
    return writeInPlace(file, content) && (createdIn.fd < 0 || flushDirectory(createdIn.fd));
}

Outcome saveAt(int directory, const std::string& name, const FileContent& content)
{
    struct stat seen;
    if (::fstatat(directory, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? saveNewFile(directory, name, content) : Outcome::failed;
    if (S_ISLNK(seen.st_mode))
    {
        if (mayFollow(directory, seen))
            return outcomeOf(writeThroughLink(directory, name, content));
        errno = EACCES;
        return Outcome::failed;
    }

    // Opening for writing asks the kernel whether this user may write the
    // file, as `>` does. Without following links: an entry swapped for a link
    // since it was looked at is never followed.
    Descriptor existing(::openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (existing.fd < 0)
        return errno == ENOENT ? Outcome::lookAgain : Outcome::failed;
    struct stat status;
    if (::fstat(existing.fd, &status) != 0)
        return Outcome::failed;
    if (status.st_dev != seen.st_dev || status.st_ino != seen.st_ino)
        return Outcome::lookAgain;
    // Devices and pipes are written where they stand; a file with several
    // names is written in place so that every name sees the new content.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || appendOnly(directory))
        return outcomeOf(writeInPlace(existing, content));
    return outcomeOf(replaceFile(directory, name, existing, status, content));
}
}

FileContent bytesContent(const void* data, std::size_t size)
{
    return {[data, size](const ByteSink& sink) { return sink(data, size); }, size};
}

bool namesADirectory(const char* path)
{
    const std::string name = splitPath(path).name;
    struct stat status;
    return name.empty() || name == "." || name == ".." || (::stat(path, &status) == 0 && S_ISDIR(status.st_mode));
}

bool namesSameFile(const char* first, const char* second)
{
    struct stat one;
    struct stat other;
    if (::stat(first, &one) == 0 && ::stat(second, &other) == 0)
        return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    const PathParts firstParts = splitPath(first);
    const PathParts secondParts = splitPath(second);
    return firstParts.name == secondParts.name && ::stat(firstParts.directory.c_str(), &one) == 0 &&
           ::stat(secondParts.directory.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

bool namesStandardOutput(const char* path)
{
    struct stat output;
    struct stat standardOutput;
    return path != nullptr && ::stat(path, &output) == 0 && ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
           output.st_dev == standardOutput.st_dev && output.st_ino == standardOutput.st_ino;
}

bool saveFile(const char* path, const FileContent& content)
{
    const SaveSignalGuard guard;
    // Written through the descriptor the process has: reopening the path
    // fails for a socket and would not append where the shell's `>>` does.
    if (namesStandardOutput(path))
        return writeContent(STDOUT_FILENO, content) && flush(STDOUT_FILENO);

    if (namesADirectory(path))
    {
        errno = EISDIR;
        return false;
    }
    std::string name;
    const Descriptor directory(openDirectoryOf(path, name));
    if (directory.fd < 0)
        return false;
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (const Outcome outcome = saveAt(directory.fd, name, content); outcome != Outcome::lookAgain)
            return outcome == Outcome::saved;
    return false;
}

void flushEachSaveNow(bool flushing)
{
    flushEachSave = flushing;
}

bool flushSavedFiles(const char* path)
{
    std::string name;
    const Descriptor directory(openDirectoryOf(path, name));
    if (directory.fd >= 0 && ::syncfs(directory.fd) == 0)
        return true;
    if (errno != EBADF) // a directory that could be opened only as a path: flush every file system
        return false;
    ::sync();
    return true;
}
