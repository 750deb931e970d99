/*
 * Picks an output format from a file name's extension and builds the canonical 44-byte WAV header,
 * whose 32-bit little-endian size fields limit how many frames and trailing bytes a WAV file can
 * describe.
 */
#include "AudioFormat.h"

#include <algorithm>
#include <cctype>
#include <string>


std::optional<AudioFormat> audioFormatOfPath(std::string_view path)
{
    if (path == "-")
        return AudioFormat::wav;
    // The extension counts only when the last dot comes after the last slash, so "dir.x/song" has
    // none.
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    // Lowercased so that "Song.FLAC" matches.
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "wav")
        return AudioFormat::wav;
    if (extension == "flac")
        return AudioFormat::flac;
    if (extension == "ogg" || extension == "oga")
        return AudioFormat::vorbis;
    return std::nullopt;
}

namespace
{
void putLittleEndian(unsigned char* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}
}

std::optional<WaveHeader> waveHeader(std::int64_t frames, std::size_t trailing)
{
    constexpr int bytesPerFrame = audioChannels * 2;
    const std::int64_t dataSize = frames * bytesPerFrame;
    const auto after = static_cast<std::int64_t>(trailing);
    // The 36 covers the header after the 8 bytes of "RIFF" and its size; e.g. 1000 frames with no
    // trailing bytes give 4000 data bytes and a RIFF size of 4036, a 4044-byte file.
    if (frames < 0 || dataSize + 36 + after > 0xFFFFFFFFLL)
        return std::nullopt;
    WaveHeader header{};
    unsigned char* b = header.bytes;
    // Copying exactly 4 characters leaves out the literal's terminating zero.
    std::copy_n("RIFF", 4, b);
    putLittleEndian(b + 4, static_cast<std::uint32_t>(dataSize + 36 + after), 4);
    std::copy_n("WAVEfmt ", 8, b + 8);
    putLittleEndian(b + 16, 16, 4);                                // the format chunk's size
    putLittleEndian(b + 20, 1, 2);                                 // integer PCM
    putLittleEndian(b + 22, audioChannels, 2);
    putLittleEndian(b + 24, audioSampleRate, 4);
    putLittleEndian(b + 28, audioSampleRate * bytesPerFrame, 4);   // bytes a second
    putLittleEndian(b + 32, bytesPerFrame, 2);
    putLittleEndian(b + 34, 16, 2);                                // bits a sample
    std::copy_n("data", 4, b + 36);
    putLittleEndian(b + 40, static_cast<std::uint32_t>(dataSize), 4);
    return header;
}
