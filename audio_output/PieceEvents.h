// A piece's events as the audio stage plays them: handed over one at a time
// by the program that holds them (the MIDI file's track, SequenceEvents.h),
// in the order and at the ticks the MIDI file has them, so that the stage
// needs neither the MIDI library nor a copy of a piece that may hold tens of
// millions of events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct PieceEvent
{
    std::int64_t tick = 0; // from the start
    // A channel message, or a system exclusive one from its 0xF0 on; empty
    // for a meta event.
    std::span<const unsigned char> message;
    std::uint32_t tempo = 0; // microseconds a quarter note, when the event sets the tempo
    bool endOfTrack = false; // the track's own end: what follows is not played
};

struct PieceEvents
{
    int ticksPerQuarter = 0;
    std::size_t count = 0;
    const void* piece = nullptr;
    // The event at `index`, less than `count`, of `piece`.
    PieceEvent (*at)(const void* piece, std::size_t index) = nullptr;
};
