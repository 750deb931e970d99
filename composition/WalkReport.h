// What a walk did besides adding events to the sequence: the tempo, an
// ending's ritardando and final pedal lift, the token and Pattern of every
// segment, and its phrases with their loudness. The stages after the walk (the
// score, the audio) take it rather than read the finished sequence back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "MusicalClock.h"

// A phrase as played: its segments, its letter in a song form ('\0' for an
// introduction and in a piece without form), and the mean velocity of its
// notes as played; 0 when the walk left the template's own loudness.
struct Phrase
{
    int firstSegment;
    int segments;
    char letter;
    int velocity;
};

// One walked segment; the k-th starts at tick k * segmentTicks.
struct PlayedSegment
{
    int token;   // its chord token, an index into WalkReport::tokens
    int pattern; // which of the token's Patterns it played; -1 when it has none and the segment is silent
};

struct WalkReport
{
    int tempo = 0;                         // microseconds per quarter note from tick 0
    std::vector<TempoChange> tempoChanges; // the later changes (an ending's ritardando), in tick order
    std::int64_t finalPedalLift = -1;      // where an ending lifts the final chord and the pedal; -1 without
    std::vector<QString> tokens;           // the chord tokens the walk met, each once
    std::vector<PlayedSegment> segments;   // in order
    std::vector<Phrase> phrases;           // in order, covering every segment

    const QString& tokenOf(const PlayedSegment& segment) const { return tokens[static_cast<std::size_t>(segment.token)]; }
};
