#include "PianoRendering.h"

#include <vector>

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

Piano loadPiano(const char* soundFont, double gain)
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
    if (piano.synth && fluid_synth_sfload(piano.synth.get(), soundFont, 1) == FLUID_FAILED)
        piano.synth.reset();
    return piano;
}

bool hasPiano(const Piano& piano)
{
    fluid_sfont_t* font = piano.synth ? fluid_synth_get_sfont(piano.synth.get(), 0) : nullptr;
    return font != nullptr && fluid_sfont_get_preset(font, 0, 0) != nullptr;
}

bool playMidi(Piano& piano, std::span<const std::byte> midi, const PianoBlock& block)
{
    MidiPlayback playback;
    if (!startPlayback(playback, midi))
        return false;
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
            while (at + count < pianoBlockFrames && !blockHasEvents(playback))
            {
                skipBlock(playback);
                count += synthBlockFrames;
            }
            float* out = frames.data() + static_cast<std::ptrdiff_t>(at) * audioChannels;
            if (fluid_synth_write_float(synth, count, out, 0, 2, out, 1, 2) != FLUID_OK ||
                !playBlockEvents(playback, synth))
                return false;
            at += count;
        }
        if (!block(frames, playbackEnded(playback)))
            return true;
    }
}
