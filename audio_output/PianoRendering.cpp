/*
 * Loads a SoundFont into FluidSynth and renders a piece with it. loadPiano makes the settings and
 * the synthesizer, and gives them a SoundFont loader whose callbacks read an already open
 * descriptor, named to FluidSynth by a prefixed string. playMidi then drives MidiPlayback, filling
 * a buffer of pianoBlockFrames frames from 64-frame synthesizer blocks and handing each full
 * buffer to its callback until that returns false.
 */
#include "PianoRendering.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AudioFormat.h"
#include "MidiPlayback.h"

namespace
{
void quiet(int, const char*, void*)
{
}

void silenceFluidSynth()
{
    for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, quiet, nullptr);
}
}

namespace
{
// FluidSynth reads the SoundFont through a descriptor the run opened once,
// whatever becomes of its path meanwhile: the name it is given carries the
// descriptor's number.
constexpr std::string_view keptPrefix = "palimora-soundfont-fd:";

struct KeptFile
{
    int fd;
    fluid_long_long_t at = 0;
};

void* openKept(const char* name)
{
    const std::string_view named(name);
    if (!named.starts_with(keptPrefix))
        return nullptr;
    // The digits after the prefix name the descriptor: the prefix followed by 5 opens descriptor
    // 5. Any other name, or a failed allocation, gives null, which FluidSynth takes as a failure
    // to open.
    return new (std::nothrow) KeptFile{std::atoi(name + keptPrefix.size())};
}

int readKept(void* data, fluid_long_long_t count, void* handle)
{
    auto& file = *static_cast<KeptFile*>(handle);
    auto* bytes = static_cast<char*>(data);
    // pread may return fewer bytes than asked, so it is repeated from where it stopped. An
    // interruption by a signal is retried, while an error or the end of the file fails the read.
    // The descriptor's own offset never moves; the position is kept in `at`.
    for (fluid_long_long_t got = 0; got < count;)
    {
        const ssize_t n = ::pread(file.fd, bytes + got, static_cast<std::size_t>(count - got),
                                  static_cast<off_t>(file.at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FLUID_FAILED;
        got += n;
    }
    file.at += count;
    return FLUID_OK;
}

int seekKept(void* handle, fluid_long_long_t offset, int origin)
{
    auto& file = *static_cast<KeptFile*>(handle);
    struct stat status;
    if (::fstat(file.fd, &status) != 0)
        return FLUID_FAILED;
    // Any origin other than SEEK_CUR and SEEK_END counts from 0; a position outside 0 to the
    // file's size fails and leaves `at` as it was.
    const fluid_long_long_t base = origin == SEEK_CUR ? file.at : origin == SEEK_END ? status.st_size : 0;
    if (base + offset < 0 || base + offset > status.st_size)
        return FLUID_FAILED;
    file.at = base + offset;
    return FLUID_OK;
}

fluid_long_long_t tellKept(void* handle)
{
    return static_cast<KeptFile*>(handle)->at;
}

int closeKept(void* handle)
{
    // Only the handle is freed; the descriptor stays open for its owner.
    delete static_cast<KeptFile*>(handle);
    return FLUID_OK;
}
}

Piano loadPiano(int soundFont, double gain)
{
    silenceFluidSynth();
    Piano piano;
    piano.settings.reset(new_fluid_settings());
    if (!piano.settings)
        return piano;
    fluid_settings_t* settings = piano.settings.get();
    // What `fluidsynth -F` sets for its synthesizer: no memory locking.
    fluid_settings_setnum(settings, "synth.sample-rate", audioSampleRate);
    fluid_settings_setnum(settings, "synth.gain", gain);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    piano.synth.reset(new_fluid_synth(settings));
    fluid_sfloader_t* loader = piano.synth ? new_fluid_defsfloader(settings) : nullptr;
    if (!loader)
    {
        piano.synth.reset();
        return piano;
    }
    fluid_sfloader_set_callbacks(loader, openKept, readKept, seekKept, tellKept, closeKept);
    fluid_synth_add_sfloader(piano.synth.get(), loader); // the synthesizer's from now on
    const std::string name = std::string(keptPrefix) + std::to_string(soundFont);
    // On failure the synthesizer is dropped, so hasPiano reports false.
    if (fluid_synth_sfload(piano.synth.get(), name.c_str(), 1) == FLUID_FAILED)
        piano.synth.reset();
    return piano;
}

Piano loadPiano(const char* soundFont, double gain)
{
    const int fd = ::open(soundFont, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    Piano piano = loadPiano(fd, gain);
    ::close(fd);
    return piano;
}

bool hasPiano(const Piano& piano)
{
    fluid_sfont_t* font = piano.synth ? fluid_synth_get_sfont(piano.synth.get(), 0) : nullptr;
    return font != nullptr && fluid_sfont_get_preset(font, 0, 0) != nullptr;
}

bool playMidi(Piano& piano, const PieceEvents& events, const PianoBlock& block)
{
    MidiPlayback playback = startPlayback(events);
    fluid_synth_t* synth = piano.synth.get();
    std::vector<float> frames(static_cast<std::size_t>(pianoBlockFrames) * audioChannels);
    for (;;)
    {
        for (int at = 0; at < pianoBlockFrames;)
        {
            // The events due at a block's start sound from the next block
            // on, as FluidSynth's player, run by the synthesizer before each
            // block, has them; blocks between events are rendered together.
            int count = synthBlockFrames;
            // Say no events are due at the first two blocks' starts but some are due at the
            // third's. Then count reaches 192, the three blocks render together, and the third
            // block's events sound from frame 192.
            while (at + count < pianoBlockFrames && !blockHasEvents(playback))
            {
                skipBlock(playback);
                count += synthBlockFrames;
            }
            float* out = frames.data() + static_cast<std::ptrdiff_t>(at) * audioChannels;
            // Left goes to the even floats and right to the odd ones: interleaved stereo.
            if (fluid_synth_write_float(synth, count, out, 0, 2, out, 1, 2) != FLUID_OK)
                return false;
            playBlockEvents(playback, synth);
            at += count;
        }
        // The callback gets the whole buffer and whether the end was handed over. It stops the
        // playing by returning false, which counts as success.
        if (!block(frames, playback.ended))
            return true;
    }
}
