// How loud a piece sounds and where its sound ends, found while it is
// rendered once and kept aside (RenderStore.h), and the gain that brings
// every piece to one listening level without compressing it: integrated
// loudness -19 LUFS (EBU R128), unless its true peak would then pass
// -1 dBTP, when the peak sets the gain instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "PianoRendering.h"
#include "RenderStore.h"

inline constexpr double targetLoudness = -19.0; // LUFS
inline constexpr double truePeakCeiling = -1.0; // dBTP
// FluidSynth's gain for every rendering, near the level most pieces end up
// with; the piece's own gain then scales the kept frames.
inline constexpr double measuringGain = 2.0;
// How long the sound may ring after the last event, in seconds.
inline constexpr double longestRelease = 3.0;
struct AudioPlan
{
    double gain = 1.0;       // the factor on the kept frames, rendered at measuringGain
    std::int64_t frames = 0; // up to the last frame that sounds at that gain
    double loudness = 0;     // LUFS and dBTP at measuringGain, as measured
    double truePeak = 0;
    std::int64_t peakBlocks = 0; // blocks whose true peak was metered, of all rendered
    std::int64_t blocks = 0;
};

// The factor on frames rendered at measuringGain that takes a piece to the
// target loudness or the true-peak ceiling (with a margin), whichever is
// lower; 1 for silence; at most what FluidSynth's largest gain, 10, gives.
double levellingGain(double loudness, double truePeak);

// Plays `events` on `piano` (loaded at measuringGain, played nothing yet),
// keeping its frames in `store` (open, empty) and measuring them, and tells
// `rendered`, when given, how many frames are kept after each block. Nothing
// when FluidSynth cannot play the piece (errno 0) or the store cannot keep
// the frames (errno set).
std::optional<AudioPlan> planAudio(Piano& piano, const PieceEvents& events, RenderStore& store,
                                   const std::function<void(std::int64_t frames)>& rendered = {});
