#include "TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>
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
using Phases = std::array<std::array<double, reach>, factor>;

const Phases coefficients = [] {
    Phases phases{};
    for (int j = 0; j < taps; ++j)
    {
        const double m = j - (taps - 1) / 2.0;
        const double x = m * std::numbers::pi / factor;
        const double hann = 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (taps - 1)));
        const double c = (std::abs(m) > 1e-6 ? std::sin(x) / x : 1.0) * hann;
        if (std::abs(c) > 1e-6 && j / factor < reach)
            phases[static_cast<std::size_t>(j % factor)][static_cast<std::size_t>(reach - 1 - j / factor)] = c;
    }
    return phases;
}();

float samplePeak(std::span<const float> frames)
{
    float peak = 0;
    for (const float sample : frames)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

// The largest magnitude among phases 1 to 3 of one channel, whose samples
// `x` begin with the `reach` - 1 samples before the block.
double channelPeak(const std::vector<double>& x, std::size_t count)
{
    double peak = 0;
    std::vector<double> sum(count);
    for (std::size_t phase = 1; phase < factor; ++phase)
    {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (std::size_t k = 0; k < reach; ++k)
        {
            const double c = coefficients[phase][k];
            const double* in = x.data() + k;
            for (std::size_t i = 0; i < count; ++i)
                sum[i] += c * in[i];
        }
        for (const double value : sum)
            peak = std::max(peak, std::abs(value));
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
        std::vector<double> x(kept + count);
        for (std::size_t channel = 0; channel < audioChannels; ++channel)
        {
            for (std::size_t i = 0; i < kept; ++i)
                x[i] = meter.history[i * audioChannels + channel];
            for (std::size_t i = 0; i < count; ++i)
                x[kept + i] = frames[i * audioChannels + channel];
            meter.peak = std::max(meter.peak, channelPeak(x, count));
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
