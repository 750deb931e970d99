// The true peak of a rendering as libebur128 meters it (EBU R128: the signal
// four times oversampled by its 49-tap windowed-sinc interpolator), computed
// here with the same coefficients in a loop the compiler vectorises, and only
// in the blocks that can hold it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// How far the interpolator can reach above the largest sample it reads: the
// sum of the magnitudes of its widest phase's coefficients, 1.864182
// (+5.4 dB), which a signal of alternating signs fitted to them reaches.
inline constexpr double truePeakReach = 1.8642;

struct TruePeakMeter
{
    std::vector<float> history; // the frames before the next block, interleaved
    float historyPeak = 0;      // the largest sample of the block before
    double peak = 0;            // the largest magnitude found, a linear amplitude
    std::int64_t metered = 0;   // blocks metered
};

// Reads the next block of interleaved stereo frames. What the interpolator
// gives while it reads a block depends on that block and the few frames
// before it and stays within truePeakReach of their largest sample: a block
// that cannot reach the peak found so far is skipped, and the peak found
// stays the one a meter reading every block would find.
void addTruePeak(TruePeakMeter& meter, std::span<const float> frames);

// The largest magnitude among the samples: the sample peak.
float samplePeak(std::span<const float> frames);
