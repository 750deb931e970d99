// A rendering kept aside while it is measured: its interleaved stereo float
// frames, exactly as the synthesizer gave them, in an unnamed temporary file
// (in $TMPDIR, else /tmp) that disappears with it, so that the piece is
// synthesized once and its memory does not grow with its length.
#pragma once

#include <csignal>
#include <cstdint>
#include <span>
#include <string>

struct RenderStore
{
    int fd = -1;
    std::int64_t frames = 0; // appended so far
    // While the store is open, SIGXFSZ is ignored: past the file size limit
    // an append fails with EFBIG instead of the signal ending the process.
    struct sigaction previousFileSizeAction{};

    RenderStore() = default;
    RenderStore(const RenderStore&) = delete;
    RenderStore& operator=(const RenderStore&) = delete;
    ~RenderStore();
};

// Opens the store's file; false (errno set) when no temporary file can be made.
bool openRenderStore(RenderStore& store);

// Where the store's file goes, as a reason's words: "the temporary folder
// /tmp", or "TMPDIR (/x)" when TMPDIR names it, so that a failure there is
// seen to be the folder's and not the audio file's.
std::string renderStoreFolder();

// Appends whole frames; false (errno set) when the file cannot take them.
bool appendFrames(RenderStore& store, std::span<const float> frames);

// Fills `frames` with the frames from `start` on; false when fewer are kept.
bool readFrames(const RenderStore& store, std::int64_t start, std::span<float> frames);
