/*
 * Writes bytes to descriptors and builds the two plain kinds of content. Content from memory hands
 * its bytes to the sink in one call. Content copied from a file reads it by offset in pieces and
 * passes each one on. writeContent gives the descriptor to `fill` when the content has one;
 * otherwise it gives the writer a sink that appends each piece through writeAll.
 */
#include "FileContent.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

bool writeAll(int fd, const void* data, std::size_t size, std::optional<std::uint64_t> at)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        // With `at`, pwrite leaves the descriptor's own offset alone, so `at` itself moves forward
        // after each partial write.
        const ssize_t written =
            at ? ::pwrite(fd, bytes, size, static_cast<off_t>(*at)) : ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = ENOSPC; // nothing written and no error: the device took no more
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        if (at)
            *at += static_cast<std::uint64_t>(written);
    }
    return true;
}

FileContent bytesContent(const void* data, std::size_t size)
{
    return {[data, size](const ByteSink& sink) { return sink(data, size); }, size, true, {}};
}

FileContent copiedFrom(int fd, std::uint64_t size)
{
    return {[fd, size](const ByteSink& sink) {
                char buffer[64 * 1024];
                for (std::uint64_t at = 0; at < size;)
                {
                    // Reads at most one buffer at a time: a size of 100000 reads 65536 bytes, then
                    // 34464.
                    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, size - at));
                    const ssize_t got = ::pread(fd, buffer, wanted, static_cast<off_t>(at));
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0)
                    {
                        if (got == 0)
                            errno = EIO; // the file shrank under us
                        return false;
                    }
                    if (!sink(buffer, static_cast<std::size_t>(got)))
                        return false;
                    at += static_cast<std::uint64_t>(got);
                }
                return true;
            },
            size,
            true,
            {}};
}

bool writeContent(int fd, const FileContent& content)
{
    // Content with `fill` writes into the file itself and `write` is never called; otherwise each
    // piece the writer yields is appended at the descriptor's current offset.
    if (content.fill)
        return content.fill(fd);
    return content.write([fd](const void* data, std::size_t size) { return writeAll(fd, data, size); });
}
