// The integrated loudness of stereo frames at 44.1 kHz as EBU R128 defines it
// (ITU-R BS.1770-4: K-weighted, in blocks of 400 ms every 100 ms, gated at
// -70 LUFS and 10 LU below the loudness of the blocks above that), computed
// in one pass in memory that does not grow with the length: the blocks are
// counted in bins a hundredth of a decibel wide, each with its energy's sum,
// so the relative gate misplaces blocks within 0.01 dB of it at most.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct LoudnessMeter
{
    // The K-weighting filter's state: two biquads' two values, each for the
    // left and the right channel.
    std::array<std::array<double, 2>, 4> state{};
    std::array<double, 4> quarters{}; // the squared sums of the last four 100 ms parts
    std::array<double, 2> part{};     // of the part being filled, by channel
    std::int64_t partFrames = 0;
    std::int64_t parts = 0;
    std::vector<std::uint32_t> blocks;  // a bin's count of blocks
    std::vector<double> energies;       // and the sum of their energies
};

// Reads the next interleaved stereo frames.
void addLoudness(LoudnessMeter& meter, std::span<const float> frames);

// The integrated loudness in LUFS of all frames read; -infinity when no
// block passes the gates.
double integratedLoudness(const LoudnessMeter& meter);
