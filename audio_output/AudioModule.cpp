#include "AudioModule.h"

#include <filesystem>
#include <span>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

#include "FileSaving.h"

namespace
{
// The module beside the program (the build tree) or where it is installed,
// relative to the program's directory so that any installation prefix finds
// it. Never unloaded: the recording's code lives there.
const AudioStage* loadAudioStage(std::string& error, bool (*makeRoom)())
{
    std::error_code ignored;
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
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
            error = std::string("the audio stage cannot be loaded: ") + ::dlerror();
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

bool saveAudioFile(const AudioRun& audio, const juce::MidiFile& midi, const char* path, const AudioLabel& label)
{
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream(bytes, false);
        if (!midi.writeTo(stream))
            return false;
    }
    const std::span<const std::byte> file(static_cast<const std::byte*>(bytes.getData()), bytes.getSize());
    const std::optional<FileContent> content = audio.stage->content(*audio.recording, file, label);
    return content && saveFile(path, *content);
}
