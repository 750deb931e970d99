// A piece's events (PieceEvents.h) handed to a FluidSynth synthesizer at the
// sample times FluidSynth's own player gives a MIDI file's events, so that
// the audio is what FluidSynth plays from the saved file: its clock in whole
// milliseconds, read every 64 frames, its tempo in single precision
// (PlayerClock). Nothing is copied: memory stays the same whatever the
// piece's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <fluidsynth.h>

#include "PieceEvents.h"

inline constexpr int synthBlockFrames = 64;

// The player's clock: where the tempo last changed and how fast it runs.
struct PlayerClock
{
    int ticksPerQuarter = 0;
    float msecPerTick = 0;
    std::int64_t startMsec = 0, startTick = 0;
};

// A clock at `tempo` microseconds a quarter note from `msec` and `tick` on.
PlayerClock playerClock(int ticksPerQuarter, std::uint32_t tempo, std::int64_t msec = 0, std::int64_t tick = 0);

// The player's milliseconds after `frames` frames, whole, as its timer reads them.
std::int64_t playerMsec(std::int64_t frames);

// The tick the player has reached after `frames` frames: every event up to
// it is handed over at the start of the block that begins there.
std::int64_t playerTick(const PlayerClock& clock, std::int64_t frames);

struct MidiPlayback
{
    const PieceEvents* events = nullptr;
    std::size_t next = 0;      // the next event to hand over
    std::int64_t lastTick = 0; // of the event before
    PlayerClock clock;
    std::int64_t frames = 0; // played so far
    bool ended = false;      // the end of the track handed over
    bool endPlayed = false;  // the block after that, when the player lifts the pedals
};

// The piece ready to play from its start (at 120 quarter notes a minute
// until an event sets the tempo); `events` must outlive the playback.
MidiPlayback startPlayback(const PieceEvents& events);

// Hands `synth` the events the player would hand it at the start of the next
// block of 64 frames (the synthesizer's own block), and counts that block as
// played. The player runs as the synthesizer begins a block, but what it
// plays sounds from the block after: this is called once the block is
// rendered. FluidSynth's player also releases the pedals once the last event
// is played while notes still sound, and so does this. A null `synth` counts
// the events without sounding them.
void playBlockEvents(MidiPlayback& playback, fluid_synth_t* synth);

// Whether the player would hand over anything at the start of the next block
// (an event or the end): blocks without are rendered together, counted with
// skipBlock.
bool blockHasEvents(const MidiPlayback& playback);

inline void skipBlock(MidiPlayback& playback)
{
    playback.frames += synthBlockFrames;
}

// How many frames the piece plays until its last event is handed over,
// found by walking its events without sounding them.
std::int64_t framesToLastEvent(const PieceEvents& events);
