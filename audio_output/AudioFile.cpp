#include "AudioFile.h"

#include <algorithm>
#include <utility>

#include "AudioEncoding.h"
#include "AudioLevel.h"
#include "SoundFont.h"

struct AudioRecording
{
    AudioFormat format = AudioFormat::wav;
    std::string soundFont;
    Piano piano; // holds the SoundFont's samples for the pianos that play the pieces
};

namespace
{
bool prepareAudio(std::shared_ptr<const AudioRecording>& audio, const char* audioPath, const char* soundFont,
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

std::optional<FileContent> audioFileContent(const AudioRecording& audio, std::span<const std::byte> midi)
{
    Piano measuring = loadPiano(audio.soundFont.c_str(), measuringGain);
    const std::optional<AudioPlan> plan = measuring.synth ? planAudio(measuring, midi) : std::nullopt;
    if (!plan)
        return std::nullopt;

    // Each rendering starts a new synthesizer at the piece's gain, as
    // `fluidsynth -F -g GAIN` would start; the one prepared holds the
    // SoundFont's samples for them. The file's bytes are the caller's, held
    // until the content is saved.
    const double gain = plan->gain;
    const std::int64_t frames = plan->frames;
    const FrameSource source = [soundFont = audio.soundFont, gain, midi, frames](const auto& put) {
        Piano piano = loadPiano(soundFont.c_str(), gain);
        std::int64_t left = frames;
        const bool played = piano.synth && playMidi(piano, midi, [&](std::span<const float> block, bool) {
            const auto count = std::min(left, static_cast<std::int64_t>(block.size() / audioChannels));
            left -= count;
            return count > 0 && put(block.first(static_cast<std::size_t>(count) * audioChannels)) && left > 0;
        });
        return played && left == 0;
    };
    return audioContent(audio.format, frames, source);
}

constexpr AudioStage stage{prepareAudio, audioFileContent};
}

extern "C" const AudioStage* palimoraAudioStage()
{
    return &stage;
}
