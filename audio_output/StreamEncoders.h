// The compressed files' encoders, fed 16-bit stereo frames and writing their
// stream front to back into a sink, whose bytes depend on the frames and the
// label alone: FLAC through libFLAC, told the stream's length before it
// starts (it would otherwise go back to write it, which a sink cannot) and
// leaving the checksum of the samples "not known"; Ogg Vorbis through
// libvorbis and libogg with a fixed stream serial number (Ogg's writers
// otherwise draw it at random).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "FileContent.h"

struct StreamEncoder
{
    // Encodes interleaved left and right samples; false once the encoder or
    // the sink failed.
    std::function<bool(std::span<const short> samples)> put;
    // Ends the stream; false when it or the sink failed.
    std::function<bool()> finish;
};

// Vorbis comments (FLAC's and Ogg's alike), as field name and text.
using StreamComments = std::vector<std::pair<std::string, std::string>>;

// An encoder of a FLAC stream of `frames` frames into `sink`, which must
// outlive it; empty functions when libFLAC cannot start one.
StreamEncoder flacEncoder(std::int64_t frames, const StreamComments& comments, const ByteSink& sink);

// An encoder of an Ogg Vorbis stream into `sink`, which must outlive it, at
// quality 0.4 of Vorbis's -0.1 to 1; empty functions when libvorbis cannot
// start one.
StreamEncoder vorbisEncoder(const StreamComments& comments, const ByteSink& sink);
