// One song form walk (SongForm.h): the tables it steers by, where the walk
// stands, and the walked sections that later ones replay. Sections are
// played in order, each first hearing walked (compose, SongForm.cpp) and
// every later hearing replayed from it (replay, FormReplay.cpp), into the
// sequence and the report.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "ChordWalk.h"
#include "Ending.h"
#include "FormPlan.h"
#include "HarmonicSteering.h"
#include "PhraseCloses.h"
#include "RegisterAims.h"
#include "SongForm.h"
#include "WalkChain.h"
#include "WalkReport.h"

struct FormWalker
{
    const FormPlan& plan;
    FormWalk walk;
    juce::MidiMessageSequence& sequence;
    WalkReport& report;
    const WalkOptions& options;

    Steering steering{walk.chain, static_cast<int>(walk.chain.tokens.size())};
    FormClosing closing = closingOf(walk.chain);
    TokenSet afterCadence; // where a walk goes after the cadence
    int older = walk.older;
    int newer = walk.newer;
    int pieceEnd = 0;
    std::map<int, HeardPhrase> heardSections;
    Registers registers;
    std::vector<PlayedEvents> sectionEvents; // the current section's segments as added

    FormWalker(const FormPlan& formPlan, FormWalk formWalk, juce::MidiMessageSequence& output,
               WalkReport& walkReport, const WalkOptions& walkOptions);

    int available() const { return static_cast<int>(closing.segments.size()); }

    // The segments of a walked section's cadence: none in the introduction,
    // half the phrase, or all of the closing at the piece's close.
    int cadenceLengthOf(const FormSection& section, bool closes) const;

    char themeLetter() const;

    // Adds segment events shaped by the section's level shifts, each segment
    // by its own (the first at index `first`), `ticksLater` than played.
    void addShaped(const std::vector<PlayedEvents>& segments, const std::vector<int>& levelShift, int first,
                   int shift, int ticksLater = 0);

    // Adds a closing over the section's last segments, shaped as the
    // segments of the section `levelShift` belongs to.
    void addShapedClosing(PlayedClosing played, const FormSection& section, const std::vector<int>& levelShift);

    // Walks one segment at position `p` of a section starting at `start`,
    // steered by `wanted` and `runUp` (either may be empty: no condition) and
    // aimed by `aim`; what it played goes to `events` and `played`.
    void step(int p, int start, const TokenSet& wanted, const TokenSet& runUp, const Aim& aim, const TokenSet& aimed,
              std::vector<PlayedEvents>& events, std::vector<PlayedSegment>& played);

    // Walks section `s`, steered into its cadence, then plays the cadence:
    // the piece's close plays the closing itself; a phrase keeps both a full
    // close and, when one of its hearings is answered, an open one, and plays
    // the one its place asks for.
    void compose(std::size_t s, bool closes);

    // For each walked position of section `s`, the tokens that can still
    // reach what follows: its cadence, or after an introduction a token that
    // both follows a cadence and reaches the first phrase's own.
    std::vector<TokenSet> wantedIn(std::size_t s, int cadenceLength, int walked);

    // Whether a close whose last token is `last` may be followed by section
    // s + 1: a walked one follows any; a replayed one only a close its first
    // token succeeds.
    bool leadsOn(std::size_t s, int last);

    // The close section `s` plays of those `heard` holds: openly when it
    // should and the next section may follow it, else fully.
    const PhraseEnd* endFor(std::size_t s, const HeardPhrase& heard);

    // Adds a close as heard, shaped from the section's `first`-th segment.
    void addEnd(const PhraseEnd& end, const HeardPhrase& heard, int first, int shift, int ticksLater);

    // Plays the first hearing of section `s` again; the piece's close plays
    // the template's closing, slowing and ringing, in place of its cadence.
    void replay(std::size_t s, bool closes);
};
