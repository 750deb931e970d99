// The score's bytes on their way to the device: appended as UTF-8 and passed
// on in blocks of 64 KiB, so that a score of any length is written with one
// block in memory. A write error is kept and reported by every later pass.
#pragma once

#include <QIODevice>
#include <QStringEncoder>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

class Blocks
{
public:
    explicit Blocks(QIODevice& device) : target(device) { reserve(blockSize + (1 << 15)); }

    // Appends `text` encoded as UTF-8 and returns where it starts in the block.
    std::size_t append(QStringView text)
    {
        const std::size_t at = used;
        char* start = room(std::size_t(encoder.requiredSpace(text.size())));
        used = std::size_t(encoder.appendToBuffer(start, text) - bytes.get());
        return at;
    }

    void append(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        used += text.size();
    }

    // Room for `size` bytes at the block's end, for a writer that writes
    // there directly and then tells where it stopped (`wrote`).
    char* room(std::size_t size)
    {
        if (used + size > capacity)
            reserve(std::max(used + size, 2 * capacity));
        return bytes.get() + used;
    }
    void wrote(const char* end) { used = std::size_t(end - bytes.get()); }

    std::size_t size() const { return used; }

    std::string_view since(std::size_t at) const { return {bytes.get() + at, used - at}; }

    // Passes on a full block; everything when `all`.
    bool pass(bool all = false)
    {
        if (used >= blockSize || (all && used > 0))
        {
            failed |= target.write(bytes.get(), qint64(used)) != qint64(used);
            used = 0;
        }
        return !failed;
    }

private:
    void reserve(std::size_t size)
    {
        auto larger = std::make_unique_for_overwrite<char[]>(size);
        if (used)
            std::memcpy(larger.get(), bytes.get(), used);
        bytes = std::move(larger);
        capacity = size;
    }

    static constexpr std::size_t blockSize = 1 << 16;
    QIODevice& target;
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    std::size_t capacity = 0;
    QStringEncoder encoder{QStringEncoder::Utf8};
    bool failed = false;
};
