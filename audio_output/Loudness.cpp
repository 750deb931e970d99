#include "Loudness.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "AudioFormat.h"

namespace
{
constexpr std::int64_t partLength = audioSampleRate / 10; // 100 ms
constexpr double unitLoudness = -0.691;                    // LUFS of a block of energy 1
constexpr double lowest = -70.0;                           // the absolute gate
constexpr double binsPerDecibel = 100;
constexpr double highest = 10.0; // above full scale, for a signal past it
constexpr auto binCount = static_cast<std::size_t>((highest - lowest) * binsPerDecibel) + 1;

struct Biquad
{
    double b0, b1, b2, a1, a2;
};

// The two stages of the K-weighting filter at the program's rate: a shelf
// of +4 dB above about 1.7 kHz, then a high-pass at about 38 Hz (the
// analogue prototypes of BS.1770, through the bilinear transform).
const std::array<Biquad, 2> kWeighting = [] {
    const double rate = audioSampleRate;
    double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(std::numbers::pi * f0 / rate);
    const double vh = std::pow(10.0, gain / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                       2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(std::numbers::pi * f0 / rate);
    const double d = 1.0 + k / q + k * k;
    const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d};
    return std::array{shelf, highPass};
}();

double energyDecibels(double energy)
{
    return 10.0 * std::log10(energy);
}

void addBlock(LoudnessMeter& meter, double energy)
{
    const double loudness = unitLoudness + energyDecibels(energy);
    if (!(loudness >= lowest))
        return;
    if (meter.blocks.empty())
    {
        meter.blocks.assign(binCount, 0);
        meter.energies.assign(binCount, 0.0);
    }
    const auto bin = std::min(binCount - 1, static_cast<std::size_t>((loudness - lowest) * binsPerDecibel));
    ++meter.blocks[bin];
    meter.energies[bin] += energy;
}
}

void addLoudness(LoudnessMeter& meter, std::span<const float> frames)
{
    const auto& [shelf, highPass] = kWeighting;
    auto& [s0, s1, s2, s3] = meter.state; // each with the two channels side by side, for the vector unit
    auto& part = meter.part;
    const std::size_t count = frames.size() / audioChannels;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Transposed direct form II, one stage after the other.
        for (std::size_t channel = 0; channel < audioChannels; ++channel)
        {
            const double x = frames[i * audioChannels + channel];
            const double y = shelf.b0 * x + s0[channel];
            s0[channel] = shelf.b1 * x - shelf.a1 * y + s1[channel];
            s1[channel] = shelf.b2 * x - shelf.a2 * y;
            const double z = highPass.b0 * y + s2[channel];
            s2[channel] = highPass.b1 * y - highPass.a1 * z + s3[channel];
            s3[channel] = highPass.b2 * y - highPass.a2 * z;
            part[channel] += z * z;
        }
        if (++meter.partFrames == partLength)
        {
            meter.quarters[static_cast<std::size_t>(meter.parts % 4)] = part[0] + part[1];
            part = {};
            meter.partFrames = 0;
            if (++meter.parts >= 4)
                addBlock(meter, (meter.quarters[0] + meter.quarters[1] + meter.quarters[2] + meter.quarters[3]) /
                                    (4 * partLength));
        }
    }
    // A filter ringing down in silence would reach subnormal numbers, which
    // the processor handles slowly; what small is left is inaudible.
    for (auto& s : meter.state)
        for (double& value : s)
            if (std::abs(value) < 1e-30)
                value = 0;
}

double integratedLoudness(const LoudnessMeter& meter)
{
    double total = 0;
    std::uint64_t counted = 0;
    for (std::size_t bin = 0; bin < meter.blocks.size(); ++bin)
    {
        total += meter.energies[bin];
        counted += meter.blocks[bin];
    }
    if (counted == 0)
        return -std::numeric_limits<double>::infinity();
    const double gate = unitLoudness + energyDecibels(total / static_cast<double>(counted)) - 10.0;
    total = 0;
    counted = 0;
    for (std::size_t bin = 0; bin < meter.blocks.size(); ++bin)
        if (lowest + (static_cast<double>(bin) + 0.5) / binsPerDecibel >= gate)
        {
            total += meter.energies[bin];
            counted += meter.blocks[bin];
        }
    return counted == 0 ? -std::numeric_limits<double>::infinity()
                        : unitLoudness + energyDecibels(total / static_cast<double>(counted));
}
