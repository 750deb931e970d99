// The walk's working tables, shared by the plain walk and the song form: each
// token, pair key and successor list is looked up in the string-keyed tables
// once, the first time a walk meets it, and the steps work on token numbers.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QHashFunctions>
#include <QList>
#include <QString>

#include "ChordWalk.h"
#include "Ending.h"
#include "PatternLibrary.h"

struct Chain
{
    static constexpr int unresolved = -2;
    static constexpr int none = -1; // no list, or an empty one

    std::unordered_map<QString, int> numbers;
    std::vector<QString> tokens;
    std::vector<const QList<Pattern>*> patterns;     // per token; null when it has none
    std::vector<int> singleList;                     // per token; index into lists
    std::vector<std::vector<int>> lists;             // successor lists as token numbers
    std::unordered_map<std::uint64_t, int> pairList; // (older, newer) to index into lists
    QString pairKey;                                 // reused buffer for "older newer"
};

// The number of `token`, given it the first time.
int numberOf(Chain& chain, const QString& token);

// The successors of a token, and of a pair of tokens, as an index into
// chain.lists, or Chain::none.
int singleListOf(Chain& chain, int token);
int pairListOf(Chain& chain, int older, int newer);

// A chord token drawn from the whole chord text (one draw).
int randomChordToken(Chain& chain);

// Plays `closing` over the piece's last segments up to `pieceEnd`, slows the
// last bar down from the report's tempo, and holds the keys still down in the
// final segment's last eighth, the final chord, until they and the pedal are
// lifted together; reports its segments, tempo changes and lift.
void playClosing(Chain& chain, const std::vector<TemplateSegment>& closing, int pieceEnd,
                 juce::MidiMessageSequence& sequence, WalkReport& report);
