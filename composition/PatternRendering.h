// Plays one learned Pattern at a segment of the output: every event delayed
// by its own random 0 to 29 ticks, notes transposed and cut at the segment's
// tick 1919 (but for an ending's final chord, which rings on), all on MIDI
// channel 1.
#pragma once

#include <QList>

#include <juce_audio_basics/juce_audio_basics.h>

#include "PatternLibrary.h"
#include "RandomSource.h"

// Every rendered event is delayed by its own draw of 0 to timingOffsets - 1 ticks.
inline constexpr int timingOffsets = 30;

// Notes sounding past this tick of their segment end on it.
inline constexpr int lastSegmentTick = segmentTicks - 1;

// The latest tick, within its segment, of any rendered event: a pedal event
// at the last learned offset (a whole tick below segmentTicks), delayed the
// most. Notes start and end by lastSegmentTick.
inline constexpr int latestEventTick = lastSegmentTick + timingOffsets - 1;

// Draws one of `patterns` from `random` and adds its events to `sequence`,
// starting at `segmentStart`, every note moved by `transposition` semitones.
// Returns the index of the Pattern played; -1, with nothing added and nothing
// drawn, when there are no Patterns.
int playPattern(int segmentStart, juce::MidiMessageSequence& sequence, const QList<Pattern>& patterns,
                RandomSource& random, int transposition);

// Adds the events of `pattern` as playPattern does, except that the notes
// that end at or after tick `ringFrom` of the segment end at its tick
// `ringUntil` instead (playPattern's ringFrom lies past every note's end).
void playPatternEvents(int segmentStart, juce::MidiMessageSequence& sequence, const Pattern& pattern,
                       RandomSource& random, int transposition, int ringFrom = segmentTicks,
                       int ringUntil = segmentTicks);
