// Plays one learned Pattern of a chord token at a segment of the output:
// every event delayed by its own random 0 to 29 ticks, notes transposed and
// cut at the segment's tick 1919, all on MIDI channel 1.
#pragma once

#include <QList>
#include <QString>

#include <juce_audio_basics/juce_audio_basics.h>

#include "PatternLibrary.h"

// Every rendered event is delayed by its own draw of 0 to timingOffsets - 1 ticks.
inline constexpr int timingOffsets = 30;

// Notes sounding past this tick of their segment end on it.
inline constexpr int lastSegmentTick = segmentTicks - 1;

// The latest tick, within its segment, of any rendered event: a pedal event
// at the last learned offset (a whole tick below segmentTicks), delayed the
// most. Notes start and end by lastSegmentTick.
inline constexpr int latestEventTick = lastSegmentTick + timingOffsets - 1;

// Semitones added to every rendered note, -4 to +7; drawn once per run.
extern int transposition;

// Adds the events of one randomly chosen Pattern of `token` to `sequence`,
// starting at `segmentStart`. A token without Patterns adds and draws nothing.
void playPattern(int segmentStart, juce::MidiMessageSequence& sequence, const QString& token);

// The same with the token's Patterns already looked up (empty: nothing).
void playPatterns(int segmentStart, juce::MidiMessageSequence& sequence, const QList<Pattern>& patterns);
