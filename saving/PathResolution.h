// What a path names, worked out one component at a time as the kernel would,
// but refusing any symbolic link in a shared sticky directory (world-writable,
// such as /tmp) that neither the user nor the directory's owner owns, wherever
// it stands in the path and whatever fs.protected_symlinks says. Paths are
// compared by what they name, never by how they are spelled.
#pragma once

#include <string>

#include <sys/types.h>

#include "Descriptor.h"

// The entry a path names once every link on the way has been followed.
struct ResolvedPath
{
    Descriptor directory; // the directory holding the entry, opened at least with O_PATH
    std::string name;     // the entry in it: no link, missing, or "." / ".." when the path ends in a directory
    bool throughLink = false;    // a link was followed at the path's last component
    bool kernelFollows = false;  // `name` is a link of /proc (such as /dev/stdout's), which only the kernel can follow
};

// Resolves `path`; false with errno set (EACCES for a refused link, ELOOP
// after 40 links, ENOENT or ENOTDIR for a missing or wrong directory). With
// `followLast` false a link at the last component is not followed.
bool resolvePath(const char* path, ResolvedPath& resolved, bool followLast = true);

// Whether `path` can only name a directory ("", "/", "dir/", "dir/..", or an
// existing directory), which no save can write: a caller may refuse it before
// it produces the content.
bool namesADirectory(const char* path);

// What a path names, for comparing many paths at once: an existing file by
// its device and inode, a missing one by its directory's and the name it
// would get there. `known` is false for a path that cannot be resolved (a
// missing directory, a refused link): it is one file with nothing.
struct FileIdentity
{
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string missingName; // empty: the file exists

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity fileIdentity(const char* path);

// Whether two paths are, or would become once written, one file: the same
// existing file (through links, "..", hard links or bind mounts), or the same
// missing name in the same directory, however each path reaches it. A path
// that cannot be resolved (a missing directory, a refused link) is one file
// with nothing: saving to it fails anyway.
bool namesSameFile(const char* first, const char* second);

// Whether `path` names the file open as standard output (`-` is "/dev/stdout"
// by then), whatever the descriptor's access mode: console lines must not go
// to standard output then, or they would land in that file.
bool namesStandardOutput(const char* path);

// Whether descriptor 1 is open for writing.
bool standardOutputWritable();

// Whether a save to `path` goes through descriptor 1: it names standard
// output and standard output is open for writing.
bool savesThroughStandardOutput(const char* path);
