#include "AudioFile.h"

#include <algorithm>
#include <span>
#include <utility>

#include "AudioEncoding.h"
#include "AudioLevel.h"
#include "FileSaving.h"
#include "SoundFont.h"

bool prepareAudio(std::optional<AudioRecording>& audio, const char* audioPath, const char* soundFont,
                  std::string& error)
{
    if (!audioPath)
        return true;
    const std::optional<AudioFormat> format = audioFormatOfPath(audioPath);
    if (!format)
    {
        error = std::string("--audio writes .wav, .flac, .ogg or .oga files, not ") + audioPath;
        return false;
    }
    error = soundFontProblem(soundFont);
    if (!error.empty())
        return false;

    AudioRecording& recording = audio.emplace();
    recording.format = *format;
    recording.soundFont = soundFont ? soundFont : defaultSoundFont;
    recording.piano = loadPiano(recording.soundFont.c_str(), measuringGain);
    if (!recording.piano.synth)
    {
        error = "FluidSynth cannot load the SoundFont " + recording.soundFont;
        audio.reset();
        return false;
    }
    return true;
}

bool saveAudioFile(const AudioRecording& audio, const juce::MidiFile& midi, const char* path)
{
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream(bytes, false);
        if (!midi.writeTo(stream))
            return false;
    }
    const std::span<const std::byte> file(static_cast<const std::byte*>(bytes.getData()), bytes.getSize());
    Piano measuring = loadPiano(audio.soundFont.c_str(), measuringGain);
    const std::optional<AudioPlan> plan = measuring.synth ? planAudio(measuring, file) : std::nullopt;
    if (!plan)
        return false;

    // Each rendering starts a new synthesizer at the piece's gain, as
    // `fluidsynth -F -g GAIN` would start; the one prepared holds the
    // SoundFont's samples for them.
    const double gain = plan->gain;
    const std::int64_t frames = plan->frames;
    const std::string& soundFont = audio.soundFont;
    const FrameSource source = [&soundFont, gain, file, frames](const auto& put) {
        Piano piano = loadPiano(soundFont.c_str(), gain);
        std::int64_t left = frames;
        const bool played = piano.synth && playMidi(piano, file, [&](std::span<const float> block, bool) {
            const auto count = std::min(left, static_cast<std::int64_t>(block.size() / audioChannels));
            left -= count;
            return count > 0 && put(block.first(static_cast<std::size_t>(count) * audioChannels)) && left > 0;
        });
        return played && left == 0;
    };
    return saveFile(path, audioContent(audio.format, frames, source));
}
