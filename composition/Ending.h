// How a piece with an ending closes: its last two bars play the template
// performance's own last four segments (a cadence to the tonic), the tempo
// slows over the last bar, and the final chord rings under the pedal for
// ringMicroseconds after the bar before keys and pedal are lifted together.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MusicalClock.h"
#include "PatternRendering.h"
#include "Template.h"
#include "WalkChain.h"
#include "WalkReport.h"

// The fastest tempo a piece is played at, in microseconds per quarter note
// (240 quarter notes a minute).
inline constexpr int fastestTempo = 250000;

inline constexpr int eighthTicks = quarterTicks / 2;

// The ritardando: from `tempo`, the tempo of eighth 0 to 7 of the last bar,
// slowing ever faster up to 1.5 times the beat (the last beat is 1.44 times
// as long as the piece's).
constexpr int slowedTempo(int tempo, int eighth)
{
    const double step = (eighth + 1) / 8.0;
    return static_cast<int>(tempo * (1.0 + 0.5 * step * step) + 0.5);
}

// How long the final chord rings after the last bar, in ticks at `tempo`.
inline constexpr std::int64_t ringMicroseconds = 1500000;
constexpr int ringTicks(int tempo)
{
    return static_cast<int>((ringMicroseconds * quarterTicks + tempo / 2) / tempo);
}

// The most beats of a piece with an ending whose pedal lift, its last event,
// still fits the signed 32-bit ticks of the file writer.
inline constexpr std::int32_t maxEndingBeats = static_cast<std::int32_t>(
    (std::numeric_limits<std::int32_t>::max() - ringTicks(slowedTempo(fastestTempo, 7))) / (2 * segmentTicks));

// The ritardando over the bar that starts at `barStart`, from `tempo`: eight
// tempo changes, one an eighth, the last the slowest.
std::vector<TempoChange> slowDown(int barStart, int tempo);

// A closing as played: the ritardando, the closing's segments (their notes
// not yet added, so that a caller may shape their loudness) and the tick
// where keys and pedal are lifted.
struct PlayedClosing
{
    std::vector<TempoChange> tempoChanges;
    std::vector<PlayedEvents> segments;
    int lift = 0;
};

// Plays `closing` over the piece's last segments up to `pieceEnd`, slows the
// last bar down from the report's tempo, and holds the keys still down in the
// final segment's last eighth, the final chord, until they and the pedal are
// lifted together; reports its segments, tempo changes and lift.
PlayedClosing playClosing(Chain& chain, const std::vector<TemplateSegment>& closing, int pieceEnd,
                          WalkReport& report);

// Adds the closing's tempo events, then its segments' events, then the lift
// of the sustain pedal.
void addClosing(juce::MidiMessageSequence& sequence, const PlayedClosing& closing);
