#include "AudioLevel.h"

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "AudioFormat.h"
#include "Loudness.h"
#include "TruePeak.h"

namespace
{
// The true peak aimed at stays this far below the ceiling: the file's
// 16-bit samples round the scaled frames.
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
        return 1.0;
    const double change = std::min(targetLoudness - loudness, truePeakCeiling - peakMargin - truePeak);
    return std::min(amplitude(change), 10.0 / measuringGain);
}

std::optional<AudioPlan> planAudio(Piano& piano, const PieceEvents& events, RenderStore& store,
                                   const std::function<void(std::int64_t frames)>& rendered)
{
    LoudnessMeter loudness;
    TruePeakMeter truePeak;

    // The sound may ring for longestRelease after the block that played the
    // last event began; each block's peak is kept, until the gain tells
    // which of them still sound.
    constexpr std::int64_t releaseFrames = static_cast<std::int64_t>(longestRelease * audioSampleRate);
    std::optional<std::int64_t> lastEvent; // where the block that played it begins
    std::int64_t blocks = 0;
    std::vector<float> peaks; // of the blocks from the last event's on
    bool measured = true;
    int storeError = 0;
    const bool played = playMidi(piano, events, [&](std::span<const float> frames, bool ended) {
        const std::int64_t start = store.frames;
        const auto count = static_cast<std::int64_t>(frames.size() / audioChannels);
        ++blocks;
        if (ended && !lastEvent)
            lastEvent = start;
        if (lastEvent)
            peaks.push_back(samplePeak(frames));
        if (measured && !appendFrames(store, frames))
        {
            measured = false;
            storeError = errno;
        }
        addLoudness(loudness, frames);
        addTruePeak(truePeak, frames);
        if (rendered)
            rendered(store.frames);
        return measured && !(lastEvent && start + count >= *lastEvent + releaseFrames);
    });
    if (!played || !measured)
    {
        errno = storeError;
        return std::nullopt;
    }

    AudioPlan plan;
    plan.truePeak = decibels(truePeak.peak);
    plan.peakBlocks = truePeak.metered;
    plan.blocks = blocks;
    plan.loudness = integratedLoudness(loudness);
    plan.gain = levellingGain(plan.loudness, plan.truePeak);

    // The audio holds every event and then ends with the last block holding
    // a sample that a 16-bit file would not write as zero at the piece's gain.
    const double quietest = 0.5 / 32767.0 / plan.gain;
    std::size_t sounding = peaks.size();
    while (sounding > 0 && peaks[sounding - 1] < quietest)
        --sounding;
    const std::int64_t heard =
        *lastEvent + static_cast<std::int64_t>(std::max<std::size_t>(sounding, 1)) * pianoBlockFrames;
    plan.frames = std::min({heard, *lastEvent + releaseFrames, store.frames});
    return plan;
}
