// A piece in song form, walked by its plan (FormPlan.h): a letter's first
// phrase is walked, steered into the template's own closing cadence
// (HarmonicSteering.h) in the register of its letter (RegisterAims.h); its
// later phrases replay it, note for note, louder or softer as a whole
// (FormDynamics.h).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ChordWalk.h"
#include "FormPlan.h"
#include "WalkChain.h"
#include "WalkReport.h"

// Where the walk stands when the form takes over: the tokens of the drawn
// start pair, used when the closing gives none, and the fallback token.
struct FormWalk
{
    Chain& chain;
    int older;
    int newer;
    int fallback;
};

// Walks the sections of `plan` into `sequence`, after the walk's tempo and
// start draws, and reports in `report` (its tempo set) each segment played
// and each section as a phrase, with the loudness it was played at. Walked
// segments make the walk's draws; a cadence's segments draw their timing
// only; replays draw nothing.
void walkForm(const FormPlan& plan, FormWalk walk, juce::MidiMessageSequence& sequence, WalkReport& report,
              const WalkOptions& options);
