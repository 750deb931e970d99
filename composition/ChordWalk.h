// The piece's chord chain: a random tempo and start pair, then one successor
// per segment from the template's successions, each segment rendered from
// its Patterns, every draw from the piece's own random source.
// WalkOptions may put a given tempo, the chord text's opening pair or the
// template's ending in place of what the draws give, never changing the draws,
// or cut the piece into the phrases of a song form.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <QString>

#include <juce_audio_basics/juce_audio_basics.h>

#include "PatternRendering.h"
#include "RandomSource.h"
#include "Template.h"
#include "WalkReport.h"

// The most beats whose every event tick still fits the signed 32-bit ticks
// of the file writer: the last event of a piece of N beats can lie at
// (2N - 1) * segmentTicks + latestEventTick.
inline constexpr std::int32_t maxBeats = static_cast<std::int32_t>(
    ((std::int64_t{std::numeric_limits<std::int32_t>::max()} - latestEventTick) / segmentTicks + 1) / 2);
static_assert((2 * std::int64_t{maxBeats} - 1) * segmentTicks + latestEventTick <=
              std::numeric_limits<std::int32_t>::max());
static_assert((2 * std::int64_t{maxBeats} + 1) * segmentTicks + latestEventTick >
              std::numeric_limits<std::int32_t>::max());

// What a piece may ask of the walk beyond its length. Each option replaces
// what a draw gave, never the draw itself, so the draws keep their order: a
// given tempo changes the tempo alone, an ending the last two bars alone.
struct WalkOptions
{
    bool opening = false; // start from the chord text's first two tokens
    bool ending = false;  // close with the template's ending (Ending.h); at most maxEndingBeats
    // Microseconds per quarter note, fastestTempo or more, in place of the
    // drawn tempo; 0 keeps the drawn one.
    int tempo = 0;
    // Capital letters A to Z, one per phrase (SongForm.h); empty: no form.
    std::string form;
    // Semitones added to every note played: the run's drawn transposition
    // or a key's.
    int transposition = 0;
};

// Adds the tempo event and the 2 * beats rendered segments of a piece on
// `model` to the empty `sequence`, drawing from `random`, and reports what it
// played. Without segments (beats <= 0 or beats above the limit), or without
// chord tokens to start from, the tempo event stays alone. When neither the
// walk's keys nor the fallback key "C" have successors, the chain holds its
// newer token.
WalkReport walkChords(const Template& model, RandomSource& random, std::int32_t beats,
                      juce::MidiMessageSequence& sequence, const WalkOptions& options = {});

// The tempo, in microseconds per quarter note, of tempo index 0 to 9 in `range`.
int tempoOfIndex(int index, TempoRange range = {});
