#include "PianoRendering.h"

#include <vector>

#include "AudioFormat.h"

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
    // What `fluidsynth -F` sets: the player timed by the samples rendered,
    // not by the clock, and no memory locking.
    fluid_settings_setnum(settings, "synth.sample-rate", audioSampleRate);
    fluid_settings_setnum(settings, "synth.gain", gain);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    piano.synth.reset(new_fluid_synth(settings));
    if (piano.synth && fluid_synth_sfload(piano.synth.get(), soundFont, 1) == FLUID_FAILED)
        piano.synth.reset();
    return piano;
}

bool playMidi(Piano& piano, std::span<const std::byte> midi, const PianoBlock& block)
{
    const std::unique_ptr<fluid_player_t, void (*)(fluid_player_t*)> player(new_fluid_player(piano.synth.get()),
                                                                             delete_fluid_player);
    if (!player || fluid_player_add_mem(player.get(), midi.data(), midi.size()) != FLUID_OK ||
        fluid_player_play(player.get()) != FLUID_OK)
        return false;
    std::vector<float> frames(static_cast<std::size_t>(pianoBlockFrames) * audioChannels);
    int lastTick = -1; // the file is read in the first block; the player counts its length event by event
    for (;;)
    {
        if (fluid_synth_write_float(piano.synth.get(), pianoBlockFrames, frames.data(), 0, 2, frames.data(), 1, 2) !=
            FLUID_OK)
            return false;
        if (lastTick < 0)
            lastTick = fluid_player_get_total_ticks(player.get());
        const bool ended = fluid_player_get_status(player.get()) != FLUID_PLAYER_PLAYING ||
                           fluid_player_get_current_tick(player.get()) >= lastTick;
        if (!block(frames, ended))
            return true;
    }
}
