// What the template performance played over each chord token. Learning cuts
// the template's track into 1920-tick segments and stores the note starts and
// sustain-pedal events of each segment, relative to the segment's start, as
// one Pattern under the token that labels the segment.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <juce_audio_basics/juce_audio_basics.h>

#include "EmbeddedResources.h"
#include "MusicalClock.h"

// Marks a PatternNote that is a sustain-pedal event rather than a note.
inline constexpr int pedalMarker = -100;

// The controller number of the sustain pedal, learned and played.
inline constexpr int sustainPedal = 64;

// One learned event.
struct PatternNote
{
    double offset;  // ticks from the segment start, 0 <= offset < 1920
    int note;       // MIDI note number, or pedalMarker
    int velocity;   // note-on velocity, or the pedal value
    double length;  // ticks to the note's end (960 when it has none), or pedalMarker
};

// The learnable events of one segment, in template order.
using Pattern = QList<PatternNote>;

// Chord token to its Patterns, in the order of the segments they came from.
// The walk and rendering look tokens up without inserting.
using PatternLibrary = QMap<QString, QList<Pattern>>;

// The template's first track, with its note starts linked to their ends.
// Empty when the template has no track. Pass a file that is no longer needed
// with std::move: its events then change hands instead of being copied.
juce::MidiMessageSequence prepareTemplateTrack(juce::MidiFile templateFile);

// What the prepared track played over each of `tokens`, token i labelling
// segment i. Events in segments that no token labels are not learned.
PatternLibrary learnPatterns(const juce::MidiMessageSequence& templateTrack, const ChordTokens& tokens);
