// Reading a user's Standard MIDI File (format 0 or 1, any number of ticks to
// the quarter note) into one performance at the program's 960 ticks per
// quarter: the note starts and ends and the sustain-pedal events of every
// channel but the percussion's, velocities kept, with the file's tempo map and
// meters. Hostile bytes give an error, never a read outside them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MusicalClock.h"

// The largest file that is learned: a long piano piece takes a few hundred
// kilobytes, so a bigger file is not one.
inline constexpr std::int64_t maxLearnedFileBytes = 4 * 1024 * 1024;

// A time signature from `tick` on (at 960 ticks per quarter).
struct MeterChange
{
    std::int64_t tick = 0;
    int numerator = 4;
    int denominator = 4;
};

struct MidiPerformance
{
    // Channel events in time order, ends before starts at one tick, times in
    // ticks at 960 to the quarter; note ends are 8n messages.
    juce::MidiMessageSequence events;
    std::vector<TempoChange> tempos; // in time order; empty: the file names none
    std::vector<MeterChange> meters; // in time order; empty: the file names none
    std::int64_t noteStarts = 0;
    std::string error; // why the file cannot be read; empty when it was
};

// Reads `bytes`. The error is a reason to follow the file's name, such as
// "it is not a MIDI file" or "it is truncated".
MidiPerformance readMidiPerformance(std::span<const std::uint8_t> bytes);
