// The piece's chord chain: a random tempo and start pair, then one successor
// per segment from the SuccessorTable, each segment rendered by playPattern.
#pragma once

#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

// Adds the tempo event and the 2 * beats rendered segments to the empty
// `sequence`. Without segments (beats <= 0, or 2 * beats beyond 32 bits) the
// tempo event stays alone.
void walkChords(std::int32_t beats, juce::MidiMessageSequence& sequence);

// The tempo, in microseconds per quarter note, of tempo index 0 to 9.
int tempoOfIndex(int index);
