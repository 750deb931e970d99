#include "FileSaving.h"

#include <cerrno>
#include <functional>
#include <string>

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InPlaceWriting.h"
#include "SaveInProgress.h"

namespace
{
// How often a save looks at the path again when another process removed or
// created the entry between looking and writing (another save to the same
// path, most likely); each look sees the other's finished entry.
constexpr int attempts = 8;

bool notFlushed = false;

// After a rename or a creation the new entry is lasting only once the
// directory is flushed. A handle opened without read access cannot be
// flushed, nor can some file systems flush directories at all; that is not a
// failure of the save. A failure to flush is: the entry stands, but may not
// last.
bool flushDirectory(int directory)
{
    if (!flushesEachWrite() || ::fsync(directory) == 0 || errno == EBADF || errno == EINVAL)
        return true;
    notFlushed = true;
    return false;
}

// A directory with the append-only attribute (chattr +a) takes new entries
// but lets none go: no rename over a file, no removal of a temporary one.
// Asked through statx, which needs no read access to the directory.
bool appendOnly(int directory)
{
    struct statx status;
    if (::statx(directory, "", AT_EMPTY_PATH, 0, &status) == 0 && (status.stx_attributes_mask & STATX_ATTR_APPEND))
        return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    int flags = 0;
    return ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Fills the temporary file, puts it on the disk and renames it to `name`;
// with `keepExisting` an entry that appeared there meanwhile is not replaced
// (errno EEXIST). When a mount over the name refuses the rename (EBUSY), the
// new bytes are copied from the temporary file into `old` where it stands,
// as `>` would write it. The temporary file never stays.
bool commit(int directory, const std::string& name, Descriptor& temporary, const FileContent& content,
            bool keepExisting, Descriptor* old, const char* path)
{
    // The data reaches the disk before the name does, so that after a crash
    // the name holds the old file or the whole new one. A batch parks the
    // file, to be flushed with others in one flush of its file system before
    // they take their names (nameSavedFiles), or flushes it alone when no
    // more can wait.
    if (!flushesEachWrite())
    {
        if (!writeContent(temporary.fd, content))
        {
            const int reason = errno;
            temporary.close();
            abandonTemporaryFile();
            errno = reason;
            return false;
        }
        noteWrittenSystem(temporary.fd, path);
        if (parkTemporaryFile(temporary.fd, name.c_str(), keepExisting, path))
        {
            temporary.fd = -1;
            return true;
        }
    }
    bool ok = (!flushesEachWrite() || writeContent(temporary.fd, content)) && ::fsync(temporary.fd) == 0;
    const bool renamed = ok && commitTemporaryFile(name.c_str(), keepExisting);
    if (!renamed)
    {
        const int reason = errno;
        struct stat status;
        if (ok && reason == EBUSY && old != nullptr && ::fstat(temporary.fd, &status) == 0)
            ok = writeInPlace(*old, copiedFrom(temporary.fd, static_cast<std::uint64_t>(status.st_size)), directory,
                              path);
        else
            ok = false;
        const int after = errno;
        temporary.close();
        abandonTemporaryFile();
        errno = ok ? 0 : (reason == EBUSY ? after : reason);
        return ok;
    }
    return temporary.close() && flushDirectory(directory);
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
                 const FileContent& content, const char* path)
{
    Descriptor temporary(createTemporaryFile(directory, 0600));
    if (temporary.fd < 0)
        return (errno == EACCES || errno == EPERM) && writeInPlace(old, content, directory, path);

    const Copied copied = copyMetadata(old.fd, status, temporary.fd);
    if (copied != Copied::all)
    {
        temporary.close();
        abandonTemporaryFile();
        return copied == Copied::notAllowed && writeInPlace(old, content, directory, path);
    }
    return commit(directory, name, temporary, content, false, &old, path);
}

enum class Outcome
{
    saved,
    failed,
    lookAgain, // another process removed or created the entry meanwhile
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
Outcome saveNewFile(int directory, const std::string& name, const FileContent& content, const char* path)
{
    if (appendOnly(directory))
    {
        Descriptor file(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.fd < 0)
            return errno == EEXIST ? Outcome::lookAgain : Outcome::failed;
        return outcomeOf(writeInPlace(file, content, directory, path) && flushDirectory(directory));
    }
    Descriptor temporary(createTemporaryFile(directory, 0666));
    if (temporary.fd < 0)
        return Outcome::failed;
    if (commit(directory, name, temporary, content, true, nullptr, path))
        return Outcome::saved;
    return errno == EEXIST ? Outcome::lookAgain : Outcome::failed;
}

// The last name of the path was a link: the file it leads to is written in
// place, as `>` writes it, or, when missing, created and its directory
// flushed; the link stays. (A file created so stays, empty, when the save
// fails, as with `>`: another process may have created it at the same
// moment, so it is not ours to remove.) The entry is opened without
// following links, but for the links of /proc, which only the kernel follows.
bool writeThroughLink(int directory, const ResolvedPath& resolved, const FileContent& content, const char* path)
{
    const int noFollow = resolved.kernelFollows ? 0 : O_NOFOLLOW;
    Descriptor file(::openat(directory, resolved.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | noFollow));
    const bool created = file.fd < 0 && errno == ENOENT;
    if (created)
        file.fd =
            ::openat(directory, resolved.name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | noFollow, 0666);
    if (file.fd < 0)
        return false;
    return writeInPlace(file, content, directory, path) &&
           (!created || resolved.kernelFollows || flushDirectory(directory));
}

Outcome saveAt(int directory, const std::string& name, const FileContent& content, const char* path)
{
    struct stat seen;
    if (::fstatat(directory, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? saveNewFile(directory, name, content, path) : Outcome::failed;
    // A link where the path's resolution found none appeared since: it is
    // never followed.
    if (S_ISLNK(seen.st_mode))
    {
        errno = ELOOP;
        return Outcome::failed;
    }
    // Opening for writing asks the kernel whether this user may write the
    // file, as `>` does, and never follows a link swapped in meanwhile. What
    // opens is the entry now at the name, whichever save put it there.
    Descriptor existing(::openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (existing.fd < 0)
        return errno == ENOENT ? Outcome::lookAgain : Outcome::failed;
    struct stat status;
    if (::fstat(existing.fd, &status) != 0)
        return Outcome::failed;
    // Devices and pipes are written where they stand; a file with several
    // names is written in place so that every name sees the new content.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || appendOnly(directory))
        return outcomeOf(writeInPlace(existing, content, directory, path));
    return outcomeOf(replaceFile(directory, name, existing, status, content, path));
}

// The whole path is resolved again on every attempt: what changed may be a
// link on the way.
bool saveAtPath(const char* path, const FileContent& content)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        ResolvedPath resolved;
        if (!resolvePath(path, resolved))
            return false;
        // Read access is needed only to flush the directory.
        Descriptor directory(::openat(resolved.directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int at = directory.fd >= 0 ? directory.fd : resolved.directory.fd;
        if (resolved.throughLink)
            return writeThroughLink(at, resolved, content, path);
        if (const Outcome outcome = saveAt(at, resolved.name, content, path); outcome != Outcome::lookAgain)
            return outcome == Outcome::saved;
    }
    return false;
}
}

bool savedButNotFlushed()
{
    return notFlushed;
}

bool saveFile(const char* path, const FileContent& content)
{
    notFlushed = false;
    const SaveSignalGuard guard;
    if (namesStandardOutput(path))
    {
        // Written through the descriptor the process has: reopening the path
        // fails for a socket and would not append where the shell's `>>` does.
        if (standardOutputWritable())
        {
            Descriptor output(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
            return output.fd >= 0 && writeInPlace(output, content, -1, path);
        }
        // `-` or /dev/stdout while standard output is closed or read-only: the
        // descriptor is not an output. (A path that names the same file by
        // its name is saved by that name.)
        if (ResolvedPath resolved; resolvePath(path, resolved) && resolved.kernelFollows)
        {
            errno = EBADF;
            return false;
        }
    }
    if (namesADirectory(path))
    {
        errno = EISDIR;
        return false;
    }
    return saveAtPath(path, content);
}

void flushEachSaveNow(bool flushing)
{
    flushEachWrite(flushing);
    flushOnEndingSignals(!flushing);
}

bool flushSavedFiles(const char*& where)
{
    return flushWrittenSystems(where);
}

int filesAwaitingNames()
{
    return parkedFiles();
}

void nameSavedFiles(const std::function<void(const char* path, int reason)>& failed)
{
    settleParkedFiles([&](const char* path, int reason, int fd, int directory, const char* name) {
        // A mount over the name refuses the rename: the new bytes are
        // copied where it stands, as a single save does.
        struct stat status;
        if (reason == EBUSY && ::fstat(fd, &status) == 0)
        {
            Descriptor old(::openat(directory, name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
            if (old.fd >= 0 &&
                writeInPlace(old, copiedFrom(fd, static_cast<std::uint64_t>(status.st_size)), directory, path))
                return;
            reason = errno;
        }
        failed(path, reason);
    });
}
