#include "AudioModule.h"

#include <filesystem>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

#include "AudioProgressLine.h"
#include "FileSaving.h"
#include "SequenceEvents.h"

namespace
{
// The module beside the program (the build tree) or where it is installed,
// relative to the program's real directory so that any installation prefix
// finds it; never relative to the working directory, where anyone may have
// put a file of that name. Never unloaded: the recording's code lives there.
const AudioStage* loadAudioStage(std::string& error, bool (*makeRoom)())
{
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || !program.is_absolute())
    {
        error = std::string("the audio stage ") + audioModuleName +
                " is looked for beside the program, whose path cannot be known without /proc";
        return nullptr;
    }
    const std::filesystem::path here = program.parent_path();
    const std::filesystem::path places[] = {here, (here / PALIMORA_AUDIO_MODULE_DIR).lexically_normal()};
    for (const std::filesystem::path& place : places)
    {
        const std::string path = (place / audioModuleName).string();
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        while (!module && makeRoom())
            module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
        {
            // The loader's words when a library found no address space left,
            // even after `makeRoom` gave back what it could.
            const std::string reason = ::dlerror();
            const bool noMemory = reason.find("failed to map segment") != std::string::npos ||
                                  reason.find("Cannot allocate memory") != std::string::npos;
            error = noMemory ? "not enough memory" : "the audio stage cannot be loaded: " + reason;
            return nullptr;
        }
        using Entry = const AudioStage* (*)();
        if (const auto entry = reinterpret_cast<Entry>(::dlsym(module, audioStageEntry)))
            return entry();
        error = path + " holds no audio stage";
        return nullptr;
    }
    error = std::string("the audio stage ") + audioModuleName + " is neither in " + places[0].string() + " nor in " +
            places[1].string();
    return nullptr;
}
}

bool prepareAudio(std::optional<AudioRun>& audio, const char* audioPath, const char* soundFont, std::string& error,
                  bool (*makeRoom)())
{
    if (!audioPath)
        return true;
    AudioRun run;
    run.stage = loadAudioStage(error, makeRoom);
    if (!run.stage || !run.stage->prepare(run.recording, audioPath, soundFont, error))
        return false;
    audio = std::move(run);
    return true;
}

bool saveAudioFile(const AudioRun& audio, const juce::MidiFile& midi, const char* path, const AudioLabel& label,
                   std::string& reason)
{
    // The run's file holds the piece as its one track.
    const juce::MidiMessageSequence none;
    const PieceEvents events =
        sequenceEvents(midi.getNumTracks() > 0 ? *midi.getTrack(0) : none, midi.getTimeFormat());
    AudioProgressLine line = startAudioProgress(audio.showProgress);
    const AudioProgress progress{tellAudioProgress, &line};
    const std::optional<FileContent> content = audio.stage->content(*audio.recording, events, label, progress, reason);
    const bool saved = content && saveFile(path, *content);
    endAudioProgress(line);
    return saved;
}
