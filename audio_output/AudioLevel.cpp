#include "AudioLevel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <ebur128.h>

#include "AudioFormat.h"

namespace
{
// The true peak aimed at stays this far below the ceiling: FluidSynth's
// output scales with its gain only up to float rounding and voices ending a
// little earlier or later.
constexpr double peakMargin = 0.05; // dB

double decibels(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

double amplitude(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}
}

double levellingGain(double loudness, double truePeak)
{
    if (!std::isfinite(loudness) || !std::isfinite(truePeak))
        return measuringGain;
    const double change = std::min(targetLoudness - loudness, truePeakCeiling - peakMargin - truePeak);
    return std::min(measuringGain * amplitude(change), 10.0);
}

std::optional<AudioPlan> planAudio(Piano& piano, std::span<const std::byte> midi)
{
    const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(
        ebur128_init(audioChannels, audioSampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* state) { ebur128_destroy(&state); });
    if (!meter)
        return std::nullopt;

    // The sound may ring for longestRelease after the block that played the
    // last event began; each block's peak is kept, until the gain tells
    // which of them still sound.
    constexpr std::int64_t releaseFrames = static_cast<std::int64_t>(longestRelease * audioSampleRate);
    std::optional<std::int64_t> lastEvent; // where the block that played it begins
    std::int64_t rendered = 0;
    std::vector<float> peaks; // of the blocks from the last event's on
    bool measured = true;
    const bool played = playMidi(piano, midi, [&](std::span<const float> frames, bool ended) {
        const auto count = static_cast<std::int64_t>(frames.size() / audioChannels);
        const std::int64_t start = std::exchange(rendered, rendered + count);
        if (ended && !lastEvent)
            lastEvent = start;
        if (lastEvent)
        {
            float peak = 0;
            for (const float sample : frames)
                peak = std::max(peak, std::abs(sample));
            peaks.push_back(peak);
        }
        measured = measured &&
                   ebur128_add_frames_float(meter.get(), frames.data(), static_cast<std::size_t>(count)) ==
                       EBUR128_SUCCESS;
        return measured && !(lastEvent && start + count >= *lastEvent + releaseFrames);
    });
    if (!played || !measured)
        return std::nullopt;

    AudioPlan plan;
    double peak = 0;
    for (unsigned channel = 0; channel < audioChannels; ++channel)
    {
        double channelPeak = 0;
        if (ebur128_true_peak(meter.get(), channel, &channelPeak) != EBUR128_SUCCESS)
            return std::nullopt;
        peak = std::max(peak, channelPeak);
    }
    plan.truePeak = decibels(peak);
    if (ebur128_loudness_global(meter.get(), &plan.loudness) != EBUR128_SUCCESS)
        return std::nullopt;
    plan.gain = levellingGain(plan.loudness, plan.truePeak);

    // The audio holds every event and then ends with the last block holding
    // a sample that a 16-bit file would not write as zero at the piece's gain.
    const double quietest = 0.5 / 32767.0 * measuringGain / plan.gain;
    std::size_t sounding = peaks.size();
    while (sounding > 0 && peaks[sounding - 1] < quietest)
        --sounding;
    const std::int64_t heard =
        *lastEvent + static_cast<std::int64_t>(std::max<std::size_t>(sounding, 1)) * pianoBlockFrames;
    plan.frames = std::min(heard, *lastEvent + releaseFrames);
    return plan;
}
