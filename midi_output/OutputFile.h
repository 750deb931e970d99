// The run's output: a Standard MIDI File at 960 ticks per quarter note with
// the composed sequence as its only track, encoded as it is saved
// (FileSaving.h), so that a failure never leaves a half-written or lost file
// behind and the encoded bytes are not held in memory beside the events.
#pragma once

#include <string>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MusicalClock.h"

// An empty MIDI file with the output's time format.
juce::MidiFile newOutputMidiFile();

// What a file whose bytes the options chose says about itself, at its start,
// so that notation programs need not guess the key: the track's name, the
// time signature (4/4), the key signature (`fifths`: sharps positive, flats
// negative; major) and `text`, the command line that made it. Added before
// anything else of the sequence; a file of the plain arguments has none.
struct PieceLabel
{
    std::string name;
    int fifths = 0;
    std::string text;
    bool minor = false; // the key signature's mode
};
void labelPiece(juce::MidiMessageSequence& sequence, const PieceLabel& label);

// The bytes of the finished file: links the note pairs of `sequence`, moves
// its events into `file` as its track (the caller's sequence is left empty:
// a long piece holds tens of millions of events, too many to copy) and
// encodes the Standard MIDI File.
juce::MemoryBlock encodeOutputFile(juce::MidiFile& file, juce::MidiMessageSequence&& sequence);

// The last stage of a run: links and moves the sequence into `file` as
// encodeOutputFile does (the caller's sequence is left empty, the track added
// even when the save fails), and saves the file at `path`, its bytes encoded
// straight into the save. False, with errno set, when the save failed.
bool saveOutputFile(juce::MidiFile& file, juce::MidiMessageSequence&& sequence, const char* path);
