// The piece's chord chain: a random tempo and start pair, then one successor
// per segment from the SuccessorTable, each segment rendered from its Patterns.
#pragma once

#include <cstdint>
#include <limits>

#include <juce_audio_basics/juce_audio_basics.h>

#include "PatternRendering.h"

// The most beats whose every event tick still fits the signed 32-bit ticks
// of the file writer: the last event of a piece of N beats can lie at
// (2N - 1) * segmentTicks + latestEventTick.
inline constexpr std::int32_t maxBeats = static_cast<std::int32_t>(
    ((std::int64_t{std::numeric_limits<std::int32_t>::max()} - latestEventTick) / segmentTicks + 1) / 2);
static_assert((2 * std::int64_t{maxBeats} - 1) * segmentTicks + latestEventTick <=
              std::numeric_limits<std::int32_t>::max());
static_assert((2 * std::int64_t{maxBeats} + 1) * segmentTicks + latestEventTick >
              std::numeric_limits<std::int32_t>::max());

// Adds the tempo event and the 2 * beats rendered segments to the empty
// `sequence`. Without segments (beats <= 0 or beats > maxBeats), or without
// chord tokens to start from, the tempo event stays alone. When neither the
// walk's keys nor the fallback key "C" have successors, the chain holds its
// newer token.
void walkChords(std::int32_t beats, juce::MidiMessageSequence& sequence);

// The tempo, in microseconds per quarter note, of tempo index 0 to 9.
int tempoOfIndex(int index);
