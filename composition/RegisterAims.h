// Where a song form's phrases lie on the keyboard: the theme keeps below the
// template's cadence, the contrasting phrases rise above it, so that the
// piece's top voice spans more than the theme's own compass. Heights are a
// Pattern's highest key, measured on the learned Patterns.
#pragma once

#include <vector>

#include <QList>

#include "HarmonicSteering.h"
#include "PatternRendering.h"
#include "Template.h"
#include "WalkChain.h"

// In semitones from the cadence's mean top key.
inline constexpr double themeBelowCadence = 6.0;
inline constexpr double contrastAboveCadence = 4.0;

// Where a phrase's top voice is aimed: at or below `height` (side -1), at or
// above it (+1), or anywhere (0).
struct Aim
{
    int side = 0;
    double height = 0;
    bool holds(double h) const { return side == 0 || (side < 0 ? h <= height : h >= height); }
};

struct Registers
{
    std::vector<double> ofToken; // per token, the mean height of its Patterns; 0 when it has none
    double cadence = 0;          // the closing's mean top key
    bool known = false;          // whether there is a closing to aim by
};

// The registers of the chain's tokens and of the closing played by
// `closingTokens` (the closing's tokens as numbers).
Registers registersOf(const Chain& chain, const std::vector<TemplateSegment>& closing,
                      const std::vector<int>& closingTokens);

// The aim of a phrase of `letter`: below the cadence for the theme, above it
// for any other letter, anywhere for the introduction ('\0') or without a
// closing.
Aim aimOf(const Registers& registers, char letter, char theme);

// The tokens whose Patterns lie, on the mean, where `aim` holds.
TokenSet aimedTokens(const Registers& registers, const Aim& aim);

// Plays one of `patterns` as playPattern does (one draw), drawn among those
// whose height `aim` holds when there are any; its index and its events, not
// yet added.
struct AimedPlay
{
    int pattern;
    PlayedEvents events;
};
AimedPlay playPatternAimed(Chain& chain, int segmentStart, const QList<Pattern>& patterns, const Aim& aim);
