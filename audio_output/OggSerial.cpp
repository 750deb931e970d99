/*
 * Rewrites each complete Ogg page as it passes. The bytes gather in `pending`; every whole page
 * there gets the fixed serial and a fresh checksum and goes to the sink. The start of a page that
 * is not yet whole waits for the next put.
 */
#include "OggSerial.h"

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
        if (left < headerSize)
            break;
        unsigned char* page = pending.data() + start;
        if (std::memcmp(page, "OggS", 4) != 0)
            return false;
        // Byte 26 counts the lacing values after the header, and their sum is the body's size:
        // values 255, 255 and 10 make a page of 27 + 3 + 520 = 550 bytes.
        const std::size_t segments = page[26];
        if (left < headerSize + segments)
            break;
        std::size_t length = headerSize + segments;
        for (std::size_t i = 0; i < segments; ++i)
            length += page[headerSize + i];
        if (left < length)
            break;
        putLittleEndian(page + 14, serial);
        // The checksum is computed with its own field zeroed.
        putLittleEndian(page + 22, 0);
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < length; ++i)
            crc = (crc << 8) ^ crcTable[((crc >> 24) ^ page[i]) & 0xFF];
        putLittleEndian(page + 22, crc);
        if (!sink(page, length))
            return false;
        start += length;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
}
