#include "PathResolution.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace
{
// As many links as the kernel follows in one path.
constexpr int maxLinks = 40;

// The components of `path`, last first, so that the next one is popped from
// the back and a link's target is pushed in front of what follows it. A path
// that begins with a slash starts with an empty component.
void pushComponents(std::string_view path, std::vector<std::string>& pending)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;)
    {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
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

// The links of /proc (/proc/self/fd/1, which /dev/stdout reaches) name open
// files, pipes and sockets that no text can name: only the kernel follows them.
bool inProc(int directory)
{
    struct statfs system;
    return ::fstatfs(directory, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

int openRoot()
{
    return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Follows the link `name` in `directory`: its target's components go in
// front of the pending ones, and an absolute target starts again at "/".
bool follow(Descriptor& directory, const std::string& name, std::vector<std::string>& pending)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(directory.fd, name.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
    {
        if (length >= 0)
            errno = ENAMETOOLONG;
        return false;
    }
    pushComponents(std::string_view(target, static_cast<std::size_t>(length)), pending);
    if (target[0] == '/')
        directory.reset(openRoot());
    return directory.fd >= 0;
}

}

bool resolvePath(const char* path, ResolvedPath& resolved, bool followLast)
{
    std::vector<std::string> pending;
    pushComponents(path, pending);
    resolved.directory.reset(path[0] == '/' ? openRoot() : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    resolved.throughLink = false;
    resolved.kernelFollows = false;
    int links = 0;
    while (resolved.directory.fd >= 0)
    {
        std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (name.empty() || name == ".")
        {
            if (!last)
                continue;
            name.assign(1, '.'); // the path ends in a directory
        }
        if (name == "..")
        {
            if (last)
                return resolved.name = name, true;
            resolved.directory.reset(::openat(resolved.directory.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        struct stat status;
        if (::fstatat(resolved.directory.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT || !last)
                return false;
            return resolved.name = std::move(name), true; // to be created
        }
        if (S_ISLNK(status.st_mode) && (!last || followLast))
        {
            if (inProc(resolved.directory.fd))
            {
                if (last)
                {
                    resolved.throughLink = resolved.kernelFollows = true;
                    return resolved.name = std::move(name), true;
                }
                resolved.directory.reset(::openat(resolved.directory.fd, name.c_str(),
                                                  O_PATH | O_DIRECTORY | O_CLOEXEC));
                continue;
            }
            if (!mayFollow(resolved.directory.fd, status))
                return errno = EACCES, false;
            if (++links > maxLinks)
                return errno = ELOOP, false;
            resolved.throughLink = last;
            if (!follow(resolved.directory, name, pending))
                return false;
            continue;
        }
        if (last)
            return resolved.name = std::move(name), true;
        // Never following a link that appeared since the look above.
        resolved.directory.reset(
            ::openat(resolved.directory.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return false;
}

FileIdentity fileIdentity(const char* path)
{
    ResolvedPath resolved;
    if (path == nullptr || !resolvePath(path, resolved))
        return {};
    struct stat status;
    if (::fstatat(resolved.directory.fd, resolved.name.c_str(), &status,
                  resolved.kernelFollows ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
        return {true, status.st_dev, status.st_ino, {}};
    if (errno != ENOENT || resolved.kernelFollows || ::fstat(resolved.directory.fd, &status) != 0)
        return {};
    return {true, status.st_dev, status.st_ino, resolved.name};
}

bool namesADirectory(const char* path)
{
    const std::string_view typed(path);
    const std::string_view name = typed.substr(typed.rfind('/') == std::string_view::npos ? 0 : typed.rfind('/') + 1);
    struct stat status;
    return name.empty() || name == "." || name == ".." || (::stat(path, &status) == 0 && S_ISDIR(status.st_mode));
}

bool namesSameFile(const char* first, const char* second)
{
    const FileIdentity one = fileIdentity(first);
    return one.known && one == fileIdentity(second);
}

bool namesStandardOutput(const char* path)
{
    const FileIdentity named = fileIdentity(path);
    struct stat output;
    return named.known && named.missingName.empty() && ::fstat(STDOUT_FILENO, &output) == 0 &&
           named.device == output.st_dev && named.inode == output.st_ino;
}

bool standardOutputWritable()
{
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

bool savesThroughStandardOutput(const char* path)
{
    return standardOutputWritable() && namesStandardOutput(path);
}
