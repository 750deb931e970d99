// How loud a piece sounds and where its sound ends, found by rendering it
// once, and the gain that brings every piece to one listening level without
// compressing it: integrated loudness -19 LUFS (EBU R128), unless its true
// peak would then pass -1 dBTP, when the peak sets the gain instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "PianoRendering.h"

inline constexpr double targetLoudness = -19.0; // LUFS
inline constexpr double truePeakCeiling = -1.0; // dBTP
// The gain the piece is measured at, near the gain most pieces end up with,
// so that FluidSynth ends its voices at nearly the same moments in both
// renderings.
inline constexpr double measuringGain = 2.0;
// How long the sound may ring after the last event, in seconds.
inline constexpr double longestRelease = 3.0;

struct AudioPlan
{
    double gain = measuringGain; // FluidSynth's gain for the piece
    std::int64_t frames = 0;     // up to the last frame that sounds at that gain
    double loudness = 0;         // LUFS and dBTP at measuringGain, as measured
    double truePeak = 0;
};

// FluidSynth's gain that takes a piece measured at measuringGain to the
// target loudness or the true-peak ceiling (with a margin), whichever is
// lower; measuringGain for silence; at most FluidSynth's largest gain, 10.
double levellingGain(double loudness, double truePeak);

// Plays `midi` on `piano` (loaded at measuringGain, played nothing yet) and
// measures it. Nothing when FluidSynth cannot play the file.
std::optional<AudioPlan> planAudio(Piano& piano, std::span<const std::byte> midi);
