// Saving a file at a path the user gave, so that the path holds either what
// was there or the whole new content, with the permissions the shell's `>`
// would give. The content is streamed to the open file by a writer, so that
// a file far larger than memory can be saved by the same rules as bytes
// already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Where a writer puts its bytes, a piece at a time; false once a write failed.
using ByteSink = std::function<bool(const void* data, std::size_t size)>;

struct FileContent
{
    // Puts the whole content into the sink, in order, and returns false as
    // soon as the sink does (or when it fails on its own). A save may call it
    // twice, the first time only to count the bytes (see `size`): it must
    // give the same bytes each time.
    std::function<bool(const ByteSink&)> write;
    // The number of bytes, when known beforehand. An in-place write reserves
    // the room first and counts the bytes by a first call of `write` when
    // this is empty.
    std::optional<std::uint64_t> size;
};

// Content already in memory.
FileContent bytesContent(const void* data, std::size_t size);

// Saves `content` at `path` (its bytes used as typed). Nothing there yet: a
// new file (mode 0666 under the umask and any default ACL). A regular file
// with one name: replaced atomically by a temporary file beside it that
// carries its owner, mode with set-id bits, ACL, extended attributes and file
// attribute flags; written in place when that cannot be. A symbolic link:
// followed as the kernel follows it (not, in a shared sticky directory, one
// that neither the user nor the directory's owner owns) and the file it names
// written in place or created. A file with several names, or in a directory
// that allows no rename: written in place. An in-place write of a regular
// file reserves its room, overwrites and then cuts the file to length, with
// the terminating signals held back, so that the old content survives a full
// disk, a file size limit and those signals. A path naming this process's
// standard output: written to descriptor 1. Several saves to one path at once
// all succeed, the last one's content staying. Returns false when the save
// failed, with the path left as it was (but for an empty file that a failed
// save created through a link or in an append-only directory).
bool saveFile(const char* path, const FileContent& content);

// Whether `path` can only name a directory ("", "/", "dir/", "dir/..", or an
// existing directory), which no save can write: a caller may refuse it before
// it produces the content.
bool namesADirectory(const char* path);

// Whether the two paths name one file: the same existing file, or, before
// it exists, the same name in the same directory.
bool namesSameFile(const char* first, const char* second);

// Whether `path` names the file open as standard output.
bool namesStandardOutput(const char* path);

// Many files saved in a row: with `flushing` false, a save no longer flushes
// its file and directory to disk before it returns (a replacement still
// appears only whole, under its name, by a rename), and flushSavedFiles then
// flushes them all at once. True again restores the flush of each save.
void flushEachSaveNow(bool flushing);

// Flushes everything written to the file system that holds `path`'s
// directory (syncfs): the files saved there while flushes were deferred.
bool flushSavedFiles(const char* path);
