// The run's output: a Standard MIDI File at 960 ticks per quarter note with
// the composed sequence as its only track, built whole in memory and then
// saved so that a failure never leaves a half-written or lost file behind.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

inline constexpr int ticksPerQuarterNote = 960;

// An empty output file with its time format set.
juce::MidiFile createOutputFile();

// The bytes of the finished file: links the note pairs of `sequence`, moves
// its events into the file as its track (leaving `sequence` empty) and writes
// the Standard MIDI File into memory.
juce::MemoryBlock renderOutputFile(juce::MidiFile& file, juce::MidiMessageSequence& sequence);

// Writes `bytes` to `path` (its bytes used as typed). A regular file, or a
// path where nothing exists yet, is replaced atomically: the bytes go to a
// temporary file beside it first, and an existing file keeps its permission
// bits. Anything else at the path (a device, a pipe) is written in place.
// Returns false, leaving the path as it was, when any step fails.
bool writeOutputFile(const char* path, const juce::MemoryBlock& bytes);

// The last stage of a run: renders the file and writes it to `path`.
bool saveOutputFile(juce::MidiFile& file, juce::MidiMessageSequence& sequence, const char* path);
