// A template learned from the user's own MIDI files: their performances, each
// moved to C major (a minor piece to A minor) and cut into two-beat segments
// of 1920 ticks, one after the other in the order given, with the chord token
// the recogniser hears in each segment, numbered when the segment's top voice
// begins or ends in another register than the chord's first segment (G7:2).
// Segment i of the performance is labelled by token i, as the compiled
// template's are by its chord text.
#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QStringList>

#include <juce_audio_basics/juce_audio_basics.h>

#include "KeyFinding.h"
#include "Template.h"

// The fewest two-beat segments with notes a file must give: the two bars an
// ending plays.
inline constexpr int minLearnedSegments = 4;

// The fewest different chords a file must give, so that the walk has a
// succession from one chord to another to follow.
inline constexpr int minLearnedChords = 2;

// A file is learned with a warning when more than this share of its note
// starts lie off its own grid of sixteenths and eighth-note triplets.
inline constexpr double offGridWarningShare = 0.5;

struct LearnedFile
{
    std::string name; // as typed, for messages
    QByteArray bytes;
};

struct LearnedTemplate
{
    juce::MidiMessageSequence performance; // note starts, ends and pedal; 960 ticks per quarter
    QStringList chordTokens;               // token i labels segment i
    std::vector<Key> keys;                 // each file's own key, before it was moved to C
    int tempo = 500000;                    // microseconds per quarter: the tempo the files hold longest
    std::vector<std::string> warnings;     // whole lines
    std::string error;                     // a whole line; empty when learned
};

// Reads the file at `path` as typed, refusing one over the size limit
// before reading it; the bytes, or an error line in `error`.
LearnedFile readLearnedFile(const std::string& path, std::string& error);

// Learns `files` together, in their order. On the first file that cannot be
// learned, the result holds only the error naming it and why.
LearnedTemplate learnFromFiles(const std::vector<LearnedFile>& files);

// The template the walk composes from: the Patterns and successions learned
// from `learned` as from the built-in performance, its closing its last two
// bars, its key C major (A minor when the first file is minor), its tempos
// around the one the files hold longest as the built-in ones lie around
// theirs. Without notation: the score makes its own (LearnedNotation).
Template templateOfLearned(const LearnedTemplate& learned);
