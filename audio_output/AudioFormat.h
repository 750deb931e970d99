// The audio file formats --audio writes, chosen by the file's extension:
// .wav (16-bit PCM), .flac (16-bit) and .ogg or .oga (Vorbis); standard
// output ("-") takes WAV. All are 44.1 kHz stereo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

enum class AudioFormat
{
    wav,
    flac,
    vorbis,
};

inline constexpr int audioSampleRate = 44100;
inline constexpr int audioChannels = 2;

// The format of a file named `path` ("-" is WAV), or nothing for another
// extension; the extension's case does not matter.
std::optional<AudioFormat> audioFormatOfPath(std::string_view path);

// The 44 bytes of a canonical 16-bit PCM WAV header for `frames` frames,
// followed by `trailing` bytes of other chunks, or nothing when so many do
// not fit its 32-bit sizes.
struct WaveHeader
{
    unsigned char bytes[44];
};
std::optional<WaveHeader> waveHeader(std::int64_t frames, std::size_t trailing = 0);
