#include "AudioFile.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "AudioEncoding.h"
#include "AudioLevel.h"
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
    recording->piano = loadPiano(recording->soundFont.c_str(), measuringGain);
    if (!recording->piano.synth)
    {
        error = "FluidSynth cannot load the SoundFont " + recording->soundFont;
        return false;
    }
    audio = std::move(recording);
    return true;
}

std::optional<FileContent> audioFileContent(AudioRecording& audio, std::span<const std::byte> midi,
                                            const AudioLabel& label)
{
    if (audio.played)
    {
        // The played one goes once the next holds the samples, and as a
        // whole: its synthesizer before the settings that it reads.
        Piano next = loadPiano(audio.soundFont.c_str(), measuringGain);
        const Piano played = std::move(audio.piano);
        audio.piano = std::move(next);
        audio.played = false;
    }
    auto store = std::make_shared<RenderStore>();
    if (!audio.piano.synth || !openRenderStore(*store))
        return std::nullopt;
    audio.played = true;
    const std::optional<AudioPlan> plan = planAudio(audio.piano, midi, *store);
    if (!plan)
        return std::nullopt;

    // The frames kept, scaled by the piece's gain as they are read back.
    const auto gain = static_cast<float>(plan->gain);
    const std::int64_t frames = plan->frames;
    const FrameSource source = [store, gain, frames](const auto& put) {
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
