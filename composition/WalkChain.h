// The state a walk works in: the template it walks and the source it draws
// from, and its working tables. Every chord token of the template is given a
// number when the chain is made, so tables by token number can be sized from
// the start; each pair key and successor list is looked up in the string-keyed
// tables once, the first time a walk meets it, and the steps work on numbers.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QHashFunctions>
#include <QList>
#include <QString>

#include "PatternLibrary.h"
#include "RandomSource.h"
#include "Template.h"

struct Chain
{
    Chain(const Template& walked, RandomSource& source, int semitones);

    static constexpr int unresolved = -2;
    static constexpr int none = -1; // no list, or an empty one

    const Template& model;
    RandomSource& random;
    int transposition; // semitones added to every note played

    std::unordered_map<QString, int> numbers;
    std::vector<QString> tokens;
    std::vector<const QList<Pattern>*> patterns;     // per token; null when it has none
    std::vector<int> singleList;                     // per token; index into lists
    std::vector<std::vector<int>> lists;             // successor lists as token numbers
    std::unordered_map<std::uint64_t, int> pairList; // (older, newer) to index into lists
    QString pairKey;                                 // reused buffer for "older newer"
};

// The number of `token`, given it the first time (only a token outside the
// chord text, such as a fallback, is not numbered from the start).
int numberOf(Chain& chain, const QString& token);

// The successors of a token, and of a pair of tokens, as an index into
// chain.lists, or Chain::none.
int singleListOf(Chain& chain, int token);
int pairListOf(Chain& chain, int older, int newer);

// The list a step from (older, newer) draws its successor from, after the
// step's order draw (one draw, always made): the pair's on a high draw, else
// the newer token's, else the fallback token's; Chain::none when not even
// that one has successors.
int stepListOf(Chain& chain, int older, int newer, int fallback);

// A position in the whole chord text, drawn (one draw).
int randomChordPosition(Chain& chain);
