// Ogg pages passed on with one fixed stream serial number. libsndfile draws
// the serial at random, which would make two renderings of one piece differ;
// with it fixed, the same arguments give the same Ogg file, byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "FileSaving.h"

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
