// A MIDI track held by the MIDI library as the events the audio stage plays
// (PieceEvents.h), each at the tick the MIDI file's writer gives it, so that
// the audio sounds what the saved file plays.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "PieceEvents.h"

// The events of `track`, which must outlive them, at `ticksPerQuarter`.
PieceEvents sequenceEvents(const juce::MidiMessageSequence& track, int ticksPerQuarter);

// The events of a file's tracks, merged into `merged` (the events of one tick
// in the order of the tracks), for a file read back from its bytes.
PieceEvents fileEvents(const juce::MidiFile& file, juce::MidiMessageSequence& merged);
