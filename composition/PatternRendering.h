// Plays one learned Pattern of a chord token at a segment of the output:
// every event delayed by its own random 0 to 29 ticks, notes transposed and
// cut at the segment's tick 1919, all on MIDI channel 1.
#pragma once

#include <QString>

#include <juce_audio_basics/juce_audio_basics.h>

// Semitones added to every rendered note, -4 to +7; drawn once per run.
extern int transposition;

// Adds the events of one randomly chosen Pattern of `token` to `sequence`,
// starting at `segmentStart`. A token without Patterns adds and draws nothing.
void playPattern(int segmentStart, juce::MidiMessageSequence& sequence, QString token);
