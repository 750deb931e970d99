// A piece's audio as the content of a file: the frames a renderer produces,
// converted to 16-bit samples as FluidSynth's file renderer has libsndfile
// convert them (clipped, though the level leaves room), written as WAV, or
// encoded as FLAC by libFLAC or as Ogg Vorbis by libvorbis, block by block,
// straight into the save's sink: the same frames and label give the same
// bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "AudioFormat.h"
#include "FileContent.h"

// Hands every block of interleaved stereo frames to `put`, in order, and
// returns false when `put` did or the rendering failed. It may be called
// more than once, and must give the same frames each time.
using FrameSource = std::function<bool(const std::function<bool(std::span<const float>)>& put)>;

// What the file says about itself: its title, the software that made it and
// the command line, in a WAV file's INFO list (after its samples, so that
// the header stays the canonical 44 bytes) or as Vorbis comments of a FLAC
// or Ogg file. Empty texts are left out.
struct AudioLabel
{
    std::string title, software, comment;
};

// The file of `frames` frames from `source` in `format`. A WAV file's size is
// known beforehand; a FLAC or Ogg file's only once written.
FileContent audioContent(AudioFormat format, std::int64_t frames, FrameSource source, const AudioLabel& label = {});

// A WAV file's LIST chunk of INFO texts for `label`; empty when all its texts
// are.
std::vector<unsigned char> waveInfoChunk(const AudioLabel& label);
