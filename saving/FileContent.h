// What a save writes: bytes put into a sink by a writer, so that content far
// larger than memory can be saved by the same rules as bytes already in
// memory; and the few ways of making and writing one.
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
    // soon as the sink does (or when it fails on its own). A save calls it
    // once.
    std::function<bool(const ByteSink&)> write;
    // The number of bytes, when known beforehand.
    std::optional<std::uint64_t> size;
    // Whether the bytes already stand whole, in memory or in a file of ours,
    // so that writing them fails only for the target's sake. Any other
    // content is made as it is written and may fail half way (for want of
    // memory, a read error of what it is made from), so a save that must
    // overwrite a file where it stands first writes it aside.
    bool whole = false;
    // Content that goes back over bytes it wrote (an archive that fills in an
    // entry's sizes once the entry is written) is written into a file of its
    // own instead, never held in memory: given a regular file open for
    // reading and writing, empty, `fill` writes the whole content there and
    // returns false when it fails (errno set when a write failed). A save
    // then calls `fill` once and never `write`, making such a file aside first
    // where the target is not one (a pipe, a device, a file written in place).
    std::function<bool(int fd)> fill;
};

// Content already in memory (whole).
FileContent bytesContent(const void* data, std::size_t size);

// The first `size` bytes of the file open as `fd` (read from its start,
// whatever its offset), copied through a buffer on the stack: copying needs
// no memory.
FileContent copiedFrom(int fd, std::uint64_t size);

// Writes all `size` bytes to `fd`: where its offset stands, or from `at`
// where given; false with errno set when a write failed.
bool writeAll(int fd, const void* data, std::size_t size, std::optional<std::uint64_t> at = {});

// Writes all of `content` to `fd`, a file that `fill` may be given when the
// content has one; false with errno set when a write failed.
bool writeContent(int fd, const FileContent& content);
