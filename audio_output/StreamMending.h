// What libsndfile's encoders leave unsaid in a stream written from front to
// back, mended as the bytes pass to the save's sink: a FLAC stream's length,
// which it writes only by going back, and an Ogg stream's serial number,
// which it draws at random (so two renderings of a piece would differ).
#pragma once

#include <cstdint>
#include <vector>

#include "FileSaving.h"

// Ogg pages passed on with one fixed stream serial number.
struct OggSerialSink
{
    const ByteSink& sink;
    std::uint32_t serial = 1;
    std::vector<unsigned char> pending; // the start of a page not yet whole

    // Takes the next bytes of the stream, passing every page completed with
    // the serial set and its checksum made anew; false when the sink fails
    // or the bytes are not Ogg pages.
    bool put(const void* data, std::size_t size);
};

// A FLAC stream passed on with `frames` as the length its stream header
// tells (the header's checksum stays 0, "not known").
struct FlacLengthSink
{
    const ByteSink& sink;
    std::uint64_t frames = 0;
    std::vector<unsigned char> header; // the stream's first bytes until they hold the length

    // False when the sink fails or the stream does not begin as FLAC does.
    bool put(const void* data, std::size_t size);
};
