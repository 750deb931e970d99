// The events of a Standard MIDI File held in memory, read as they fall due
// and handed to a FluidSynth synthesizer at the sample times FluidSynth's own
// player gives them (its clock in whole milliseconds, read every 64 frames;
// its tempo in single precision), without the player's parsed copy of the
// whole file: memory stays the same whatever the file's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <fluidsynth.h>

inline constexpr int synthBlockFrames = 64;

struct MidiTrackCursor
{
    std::size_t at = 0, end = 0; // the next event's delta time, the track's end
    std::int64_t tick = 0;       // of the event before
    unsigned char status = 0;    // running status
    bool ended = false;          // past its end-of-track event (or its bytes)
};

struct MidiPlayback
{
    std::span<const std::byte> file;
    int division = 0; // ticks a quarter note
    std::vector<MidiTrackCursor> tracks;
    float msecPerTick = 0;
    std::int64_t startMsec = 0, startTick = 0; // where the tempo last changed
    std::int64_t frames = 0;                   // played so far
    bool endPlayed = false; // the block after the last event, when the player lifts the pedals
};

// The file's tracks ready to play from the start; false when the bytes are
// not a Standard MIDI File timed in ticks a quarter note.
bool startPlayback(MidiPlayback& playback, std::span<const std::byte> file);

// Hands `synth` the events the player would hand it at the start of the next
// block of 64 frames (the synthesizer's own block), and counts that block as
// played. The player runs as the synthesizer begins a block, but what it
// plays sounds from the block after: this is called once the block is
// rendered. FluidSynth's player also releases the pedals once the last event
// is played while notes still sound, and so does this. False when an event
// cannot be read.
bool playBlockEvents(MidiPlayback& playback, fluid_synth_t* synth);

// Whether the player would hand over anything at the start of the next block
// (an event or the end): blocks without are rendered together, counted with
// skipBlock.
bool blockHasEvents(const MidiPlayback& playback);

inline void skipBlock(MidiPlayback& playback)
{
    playback.frames += synthBlockFrames;
}

// Whether every track's last event has been handed over.
bool playbackEnded(const MidiPlayback& playback);


// How many frames the file plays until its last event is handed over, found
// by walking its events without sounding them; nothing when it cannot be read.
std::optional<std::int64_t> framesToLastEvent(std::span<const std::byte> file);
