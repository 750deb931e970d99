// The piano that sounds a piece: FluidSynth with one SoundFont playing the
// piece's events as FluidSynth's player plays its MIDI file (MidiPlayback.h),
// rendered in blocks of
// interleaved stereo floats at 44.1 kHz with the settings of FluidSynth's
// own file renderer (`fluidsynth -F`), so that the samples are the ones it
// renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <fluidsynth.h>

#include "PieceEvents.h"

struct Piano
{
    std::unique_ptr<fluid_settings_t, void (*)(fluid_settings_t*)> settings{nullptr, delete_fluid_settings};
    std::unique_ptr<fluid_synth_t, void (*)(fluid_synth_t*)> synth{nullptr, delete_fluid_synth};
};

// A synthesizer at FluidSynth's `gain` with the SoundFont at `soundFont`
// loaded, or an empty one when FluidSynth cannot load it. FluidSynth's own
// messages are kept off the console.
Piano loadPiano(const char* soundFont, double gain);

// The same, the SoundFont read through `soundFont`, a descriptor open for
// reading that stays the caller's, so that every piano of a run plays the
// file opened once, whatever becomes of its path.
Piano loadPiano(int soundFont, double gain);

// Whether the piano's SoundFont has the piano every piece plays: bank 0,
// preset 0.
bool hasPiano(const Piano& piano);

// The frames of one block (interleaved left and right) and whether the
// file's last event had been played by the block's end; false stops the
// rendering. (`fluidsynth -F` plays on until its voices end and two seconds
// more.)
using PianoBlock = std::function<bool(std::span<const float> frames, bool ended)>;

inline constexpr int pianoBlockFrames = 1024;

// Plays `events` from their start on a piano that has played nothing yet,
// handing each block of pianoBlockFrames frames to `block` until it returns
// false. False when FluidSynth fails.
bool playMidi(Piano& piano, const PieceEvents& events, const PianoBlock& block);
