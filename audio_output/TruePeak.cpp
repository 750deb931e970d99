#include "TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "AudioFormat.h"

namespace
{
constexpr int taps = 49;
constexpr int factor = 4;
constexpr int reach = taps / factor; // input frames before the newest that an output reads (12)

// Phase f's coefficient for the input `k` frames before the newest: tap
// j = f + 4k of a sinc over four times the rate under a Hann window (phase 0
// is the sample itself, which the sample peak covers).
using Phases = std::array<std::array<float, reach>, factor>;

const Phases coefficients = [] {
    Phases phases{};
    for (int j = 0; j < taps; ++j)
    {
        const double m = j - (taps - 1) / 2.0;
        const double x = m * std::numbers::pi / factor;
        const double hann = 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (taps - 1)));
        const double c = (std::abs(m) > 1e-6 ? std::sin(x) / x : 1.0) * hann;
        if (std::abs(c) > 1e-6 && j / factor < reach)
            phases[static_cast<std::size_t>(j % factor)][static_cast<std::size_t>(reach - 1 - j / factor)] =
                static_cast<float>(c);
    }
    return phases;
}();

// Four samples side by side, for the vector unit (a GCC extension).
using Four = float __attribute__((vector_size(16)));

Four magnitude(Four v)
{
    return v < 0 ? -v : v;
}

Four larger(Four a, Four b)
{
    return a > b ? a : b;
}

// The largest magnitude among phases 1 to 3 of one channel at `count`
// outputs, whose samples `x` begin with the `reach` - 1 before the block:
// eight outputs at a time, their sums kept in vector registers, then the
// rest one by one.
float channelPeak(const float* x, std::size_t count)
{
    constexpr std::size_t lanes = 8;
    Four maxima{};
    const std::size_t whole = count / lanes * lanes;
    for (std::size_t i = 0; i < whole; i += lanes)
    {
        Four one[2]{}, two[2]{}, three[2]{};
        for (std::size_t k = 0; k < reach; ++k)
            for (std::size_t half = 0; half < 2; ++half)
            {
                Four in;
                std::memcpy(&in, x + i + k + 4 * half, sizeof in);
                one[half] += coefficients[1][k] * in;
                two[half] += coefficients[2][k] * in;
                three[half] += coefficients[3][k] * in;
            }
        for (std::size_t half = 0; half < 2; ++half)
            maxima = larger(larger(maxima, magnitude(one[half])),
                            larger(magnitude(two[half]), magnitude(three[half])));
    }
    float peak = std::max({maxima[0], maxima[1], maxima[2], maxima[3]});
    for (std::size_t i = whole; i < count; ++i)
        for (std::size_t phase = 1; phase < factor; ++phase)
        {
            float sum = 0;
            for (std::size_t k = 0; k < reach; ++k)
                sum += coefficients[phase][k] * x[i + k];
            peak = std::max(peak, std::abs(sum));
        }
    return peak;
}
}

void addTruePeak(TruePeakMeter& meter, std::span<const float> frames)
{
    constexpr std::size_t kept = reach - 1;
    const float blockPeak = samplePeak(frames);
    const std::size_t count = frames.size() / audioChannels;
    if (meter.history.size() < kept * audioChannels)
        meter.history.assign(kept * audioChannels, 0.0f);
    if (truePeakReach * std::max(blockPeak, meter.historyPeak) >= meter.peak && count > 0)
    {
        meter.peak = std::max<double>(meter.peak, blockPeak);
        std::vector<float> x(kept + count); // one channel's samples, the history first
        for (std::size_t channel = 0; channel < audioChannels; ++channel)
        {
            for (std::size_t i = 0; i < kept; ++i)
                x[i] = meter.history[i * audioChannels + channel];
            for (std::size_t i = 0; i < count; ++i)
                x[kept + i] = frames[i * audioChannels + channel];
            meter.peak = std::max<double>(meter.peak, channelPeak(x.data(), count));
        }
        ++meter.metered;
    }
    // The last frames, in order, for the next block.
    std::vector<float> next(kept * audioChannels);
    const std::size_t fromBlock = std::min(count, kept);
    const std::size_t fromHistory = kept - fromBlock;
    std::copy(meter.history.end() - static_cast<std::ptrdiff_t>(fromHistory * audioChannels), meter.history.end(),
              next.begin());
    std::copy(frames.end() - static_cast<std::ptrdiff_t>(fromBlock * audioChannels), frames.end(),
              next.begin() + static_cast<std::ptrdiff_t>(fromHistory * audioChannels));
    meter.history = std::move(next);
    meter.historyPeak = blockPeak;
}

float samplePeak(std::span<const float> frames)
{
    float peak = 0;
    for (const float sample : frames)
        peak = std::max(peak, std::abs(sample));
    return peak;
}
