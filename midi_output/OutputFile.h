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

// Writes `bytes` to `path` (its bytes used as typed), with the permissions the
// shell's `>` would have. Nothing there yet: a new file (mode 0666 under the
// umask and any default ACL). A plain regular file with one name: replaced
// atomically by a temporary file beside it that carries its owner, mode, ACL
// and extended attributes (written in place when that cannot be). A symbolic
// link: followed by the kernel and the file it names written. A file with
// several names, a device or a pipe: written in place. Returns false when any
// step fails; only an in-place write can lose the old bytes then.
bool writeOutputFile(const char* path, const juce::MemoryBlock& bytes);

// The last stage of a run: renders the file and writes it to `path`.
bool saveOutputFile(juce::MidiFile& file, juce::MidiMessageSequence& sequence, const char* path);
