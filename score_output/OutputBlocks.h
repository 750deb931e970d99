// The score's bytes on their way to the device: appended as UTF-8 and passed
// on in blocks of 64 KiB, so that a score of any length is written with one
// block in memory. A write error is kept and reported by every later pass.
#pragma once

#include <QIODevice>
#include <QStringEncoder>

#include <cstddef>
#include <string>
#include <string_view>

class Blocks
{
public:
    explicit Blocks(QIODevice& device) : target(device) { block.reserve(blockSize + (1 << 15)); }

    // Appends `text` encoded as UTF-8 and returns where it starts in the block.
    std::size_t append(QStringView text)
    {
        const std::size_t at = block.size();
        block.resize(at + std::size_t(encoder.requiredSpace(text.size())));
        block.resize(std::size_t(encoder.appendToBuffer(block.data() + at, text) - block.data()));
        return at;
    }

    void append(std::string_view bytes) { block.append(bytes); }

    std::size_t size() const { return block.size(); }

    std::string_view since(std::size_t at) const { return std::string_view(block).substr(at); }

    // Passes on a full block; everything when `all`.
    bool pass(bool all = false)
    {
        if (block.size() >= blockSize || (all && !block.empty()))
        {
            failed |= target.write(block.data(), qint64(block.size())) != qint64(block.size());
            block.clear();
        }
        return !failed;
    }

private:
    static constexpr std::size_t blockSize = 1 << 16;
    QIODevice& target;
    std::string block;
    QStringEncoder encoder{QStringEncoder::Utf8};
    bool failed = false;
};
