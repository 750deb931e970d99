/*
 * Two sinks that mend stream bytes as they pass through. OggSerialSink gathers bytes until a whole
 * Ogg page is present, sets the page's serial number, computes its checksum again and passes it
 * on; an unfinished page is kept for the next call. FlacLengthSink holds back the first 26 bytes
 * of a FLAC stream, writes the frame count into the sample count of the stream information, and
 * then passes those bytes and every later byte on unchanged.
 */
#include "StreamMending.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
constexpr std::size_t headerSize = 27; // up to the segment table

// The page checksum: CRC-32 with polynomial 0x04c11db7, unreflected, from 0.
const std::array<std::uint32_t, 256> crcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        // Each entry puts the byte at the top, then takes eight steps of shifting, XORing in the
        // polynomial whenever the top bit was set.
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
        table[i] = r;
    }
    return table;
}();

void putLittleEndian(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}
}

bool OggSerialSink::put(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    pending.insert(pending.end(), bytes, bytes + size);
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t left = pending.size() - start;
        // Fewer than 27 bytes means the page header is not yet whole, so the loop waits for more.
        if (left < headerSize)
            break;
        unsigned char* page = pending.data() + start;
        if (std::memcmp(page, "OggS", 4) != 0)
            return false;
        const std::size_t segments = page[26];
        if (left < headerSize + segments)
            break;
        std::size_t length = headerSize + segments;
        // The page length is the header, the segment table and the body bytes the table lists:
        // segments of 255 and 10 give 27 + 2 + 265 = 294.
        for (std::size_t i = 0; i < segments; ++i)
            length += page[headerSize + i];
        if (left < length)
            break;
        // The serial sits at bytes 14 to 17. The checksum at bytes 22 to 25 is zeroed before the
        // CRC runs over the whole page, because Ogg computes it that way.
        putLittleEndian(page + 14, serial);
        putLittleEndian(page + 22, 0);
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < length; ++i)
            crc = (crc << 8) ^ crcTable[((crc >> 24) ^ page[i]) & 0xFF];
        putLittleEndian(page + 22, crc);
        if (!sink(page, length))
            return false;
        start += length;
    }
    // Pages already passed on leave the buffer, and an unfinished page stays at its front.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
}

bool FlacLengthSink::put(const void* data, std::size_t size)
{
    // "fLaC", the metadata block header, then the stream information, whose
    // 36-bit sample count ends 16 bytes before its end.
    constexpr std::size_t countEnd = 4 + 4 + 18;
    // Once the length has been written, every later byte passes unchanged.
    if (header.size() >= countEnd)
        return sink(data, size);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t taken = std::min(size, countEnd - header.size());
    header.insert(header.end(), bytes, bytes + taken);
    if (header.size() == countEnd)
    {
        // The low seven bits of byte 4 give the first block's type, and type 0 is the stream
        // information.
        if (std::memcmp(header.data(), "fLaC", 4) != 0 || (header[4] & 0x7F) != 0) // block 0 is the stream information
            return false;
        // The low 32 bits of `frames` go into the last four bytes, big-endian. The byte before
        // them keeps its high nibble and takes bits 32 to 35 in its low nibble: 0x100000002 frames
        // give a 1 there and 00 00 00 02.
        for (int i = 0; i < 4; ++i)
            header[countEnd - 1 - i] = static_cast<unsigned char>(frames >> (8 * i));
        header[countEnd - 5] = static_cast<unsigned char>((header[countEnd - 5] & 0xF0) | ((frames >> 32) & 0x0F));
        if (!sink(header.data(), header.size()))
            return false;
    }
    // Any bytes past the header in this same call go on at once.
    return taken == size || sink(bytes + taken, size - taken);
}
