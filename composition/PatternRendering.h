// Plays one learned Pattern at a segment of the output: every event delayed
// by its own random 0 to 29 ticks, notes transposed and cut at the segment's
// tick 1919 (but for an ending's final chord, which rings on), all on MIDI
// channel 1.
#pragma once

#include <vector>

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

// One event of a Pattern as played: where it falls in the output, and for a
// note its end and the velocity its note-on carries (1 to 127 for learned
// notes). A pedal event has `note` pedalMarker and its value as `velocity`.
struct PlayedEvent
{
    double start;
    double end;
    int note;
    int velocity;
};

// The events of one played segment, in the order they are added.
using PlayedEvents = std::vector<PlayedEvent>;

// Draws one of `patterns` from `random` and adds its events to `sequence`,
// starting at `segmentStart`, every note moved by `transposition` semitones
// and sounding at most to tick `soundsUntil` of the segment (a template may
// let its notes ring on into the next segment: Template::soundsUntil).
// Returns the index of the Pattern played; -1, with nothing added and nothing
// drawn, when there are no Patterns.
int playPattern(int segmentStart, juce::MidiMessageSequence& sequence, const QList<Pattern>& patterns,
                RandomSource& random, int transposition, int soundsUntil = lastSegmentTick);

// The events of `pattern` played as playPattern plays them, each drawing its
// timing offset, except that the notes that end at or after tick `ringFrom`
// of the segment, and by its last tick, end at its tick `ringUntil` instead
// (the defaults lie past every note's end). Nothing is added yet: a caller
// may change the notes' velocities first.
PlayedEvents performPattern(int segmentStart, const Pattern& pattern, RandomSource& random, int transposition,
                            int ringFrom = segmentTicks, int ringUntil = segmentTicks,
                            int soundsUntil = lastSegmentTick);

// Adds `events` to `sequence`, `ticksLater` than they were played: a pedal
// event as a controller event, a note as its note-on followed by its note-off.
void addPlayedEvents(juce::MidiMessageSequence& sequence, const PlayedEvents& events, int ticksLater = 0);
