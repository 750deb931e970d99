#include "AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "AudioEncoding.h"
#include "AudioLevel.h"
#include "MidiPlayback.h"
#include "RenderStore.h"
#include "SoundFont.h"

struct AudioRecording
{
    AudioFormat format = AudioFormat::wav;
    std::string soundFont;
    // The piano the next piece plays on, and whether it has played one: each
    // piece starts on a new synthesizer, as `fluidsynth -F` would start, which
    // the one before keeps the SoundFont's samples loaded for.
    Piano piano;
    bool played = false;
    int soundFontFile = -1; // open for the run: never closed
};

namespace
{
bool prepareAudio(std::shared_ptr<AudioRecording>& audio, const char* audioPath, const char* soundFont,
                  std::string& error)
{
    const std::optional<AudioFormat> format = audioFormatOfPath(audioPath);
    if (!format)
    {
        error = std::string("--audio writes .wav, .flac, .ogg or .oga files, not ") + audioPath;
        return false;
    }
    error = soundFontProblem(soundFont);
    if (!error.empty())
        return false;

    auto recording = std::make_shared<AudioRecording>();
    recording->format = *format;
    recording->soundFont = soundFont ? soundFont : defaultSoundFont;
    recording->soundFontFile = ::open(recording->soundFont.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (recording->soundFontFile < 0)
    {
        error = "cannot read the SoundFont " + recording->soundFont + ": " + std::strerror(errno);
        return false;
    }
    recording->piano = loadPiano(recording->soundFontFile, measuringGain);
    if (!recording->piano.synth)
    {
        error = "FluidSynth cannot load the SoundFont " + recording->soundFont;
        return false;
    }
    if (!hasPiano(recording->piano))
    {
        error = "the SoundFont " + recording->soundFont + " has no piano (bank 0, preset 0)";
        return false;
    }
    audio = std::move(recording);
    return true;
}

// The most frames a piece may take: it ends at most longestRelease after
// the block that played its last event.
std::int64_t mostFrames(const PieceEvents& events)
{
    constexpr auto releaseFrames = static_cast<std::int64_t>(longestRelease * audioSampleRate);
    return framesToLastEvent(events) + releaseFrames + 2 * pianoBlockFrames;
}

// Whether a WAV file could hold `most` frames and the label: known before
// rendering. The reason when not.
bool fitsWaveFile(std::int64_t most, const AudioLabel& label, std::string& reason)
{
    if (waveHeader(most, waveInfoChunk(label).size()))
        return true;
    const double gibibytes = static_cast<double>(most) * audioChannels * 2 / (1 << 30);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", gibibytes);
    reason = std::string("a WAV file holds at most 4 GiB, and this piece's audio may take ") + size +
             " GiB: name a .flac or .ogg file instead";
    return false;
}

std::string storeProblem()
{
    return "cannot keep the rendering in " + renderStoreFolder() + ": " + std::strerror(errno);
}

void tell(const AudioProgress& progress, const char* step, std::int64_t done, std::int64_t total)
{
    if (progress.tell)
        progress.tell(progress.context, step, done, total);
}

std::optional<FileContent> audioFileContent(AudioRecording& audio, const PieceEvents& events,
                                            const AudioLabel& label, const AudioProgress& progress,
                                            std::string& reason)
{
    const std::int64_t most = mostFrames(events);
    if (audio.format == AudioFormat::wav && !fitsWaveFile(most, label, reason))
        return std::nullopt;
    if (audio.played)
    {
        // The played one goes once the next holds the samples, and as a
        // whole: its synthesizer before the settings that it reads.
        Piano next = loadPiano(audio.soundFontFile, measuringGain);
        const Piano played = std::move(audio.piano);
        audio.piano = std::move(next);
        audio.played = false;
    }
    if (!audio.piano.synth)
    {
        reason = "FluidSynth cannot load the SoundFont " + audio.soundFont;
        return std::nullopt;
    }
    auto store = std::make_shared<RenderStore>();
    if (!openRenderStore(*store))
    {
        reason = storeProblem();
        return std::nullopt;
    }
    audio.played = true;
    errno = 0;
    const std::optional<AudioPlan> plan = planAudio(audio.piano, events, *store, [&](std::int64_t frames) {
        tell(progress, "Rendering", frames, most);
    });
    if (!plan)
    {
        reason = errno != 0 ? storeProblem() : "FluidSynth cannot play the piece";
        return std::nullopt;
    }
    // Silence, or sound too faint to measure, is the piano missing from the
    // SoundFont's data: no file to save.
    if (!std::isfinite(plan->loudness))
    {
        reason = "the SoundFont " + audio.soundFont + " gives the piano no sound that can be measured";
        return std::nullopt;
    }

    // The frames kept, scaled by the piece's gain as they are read back.
    const auto gain = static_cast<float>(plan->gain);
    const std::int64_t frames = plan->frames;
    const FrameSource source = [store, gain, frames, progress](const auto& put) {
        std::vector<float> block(static_cast<std::size_t>(pianoBlockFrames) * audioChannels);
        for (std::int64_t start = 0; start < frames; start += pianoBlockFrames)
        {
            const auto count = std::min<std::int64_t>(pianoBlockFrames, frames - start);
            const std::span<float> part(block.data(), static_cast<std::size_t>(count) * audioChannels);
            if (!readFrames(*store, start, part))
                return false;
            for (float& sample : part)
                sample *= gain;
            if (!put(part))
                return false;
            tell(progress, "Encoding", start + count, frames);
        }
        return true;
    };
    return audioContent(audio.format, frames, source, label);
}

constexpr AudioStage stage{prepareAudio, audioFileContent};
}

extern "C" const AudioStage* palimoraAudioStage()
{
    return &stage;
}
