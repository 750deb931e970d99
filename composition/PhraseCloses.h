// How a song form's phrase closes: fully, on the template's closing cadence,
// or openly, on its dominants; inside the piece each dominant plays an
// inverted Pattern, keeping the root-position close for the piece's end.
// What a walked phrase keeps of its closes for its replays, and which of
// them a place plays.
#pragma once

#include <optional>
#include <vector>

#include "HarmonicSteering.h"
#include "PatternRendering.h"
#include "Template.h"
#include "WalkChain.h"
#include "WalkReport.h"

// The pitch class of a Pattern's lowest key; -1 when it has no notes.
int bassClassOf(const Pattern& pattern);

// The highest key struck first in a Pattern, and the highest struck last; -1
// without notes.
int firstTopOf(const Pattern& pattern);
int lastTopOf(const Pattern& pattern);

// Which of `patterns` a dominant plays in a close inside the piece: of those
// whose bass is not `rootClass` (the closing dominant's own), the one whose
// first top key lies nearest `own`'s first, among those within a fifth of
// `fromKey` (the tune's last; any when negative), or failing any, the one
// nearest `fromKey`; `own` when every one has that bass. A root-position
// dominant resolving to the tonic is kept for the piece's last word; inside
// it the inverted one closes more lightly.
int invertedPattern(const QList<Pattern>& patterns, int own, int rootClass, int fromKey);

// A phrase's close as played: its segments (before their loudness is
// shaped), what they played and the walk's last two tokens after them.
struct PhraseEnd
{
    std::vector<PlayedEvents> events;
    std::vector<PlayedSegment> played;
    int older = 0;
    int newer = 0;
};

// What a walked section leaves for its replays: the segments before its
// close, as played, and each way it may close: fully, on the closing's
// tonic, or openly, on its dominant.
struct HeardPhrase
{
    std::vector<PlayedEvents> walked;   // the segments before the close
    std::vector<PlayedSegment> played;  // per segment before the close
    std::optional<PhraseEnd> full;      // none for the piece's close, which plays the closing anew
    std::optional<PhraseEnd> open;      // none when no hearing closes openly or the walk cannot reach it
    std::vector<int> levelShift;        // per segment, the arc's
};

// The template's closing as the form's closes play it: its segments, their
// tokens by number, which tokens sound like its dominant and its tonic, and
// the bass class of its own (root-position) dominant, -1 without one.
struct FormClosing
{
    const std::vector<TemplateSegment>& segments;
    std::vector<int> tokens;
    CloseTokens close;
    int dominantBass = -1;
};

// The closing of the chain's template, its tokens numbered.
FormClosing closingOf(Chain& chain);

// How many of the first segments of a cadence of the closing's last
// `cadenceLength` segments are dominants (all but its last at most): an
// open close ends on those.
int halfCloseOf(const FormClosing& closing, int cadenceLength);

// The tune's last key in what `played` played last; -1 without one.
int lastKeyOf(const Chain& chain, const std::vector<PlayedSegment>& played);

// Plays the first `count` segments of the cadence made of the closing's
// last `cadenceLength` segments, with their closing Patterns, one segment
// after another from tick `at`, into `end`: each dominant on its inverted
// Pattern (invertedPattern), taking up the tune from `fromKey` or from the
// segment before.
void playCadence(Chain& chain, const FormClosing& closing, int cadenceLength, int count, int at, int fromKey,
                 PhraseEnd& end);

// The close a hearing plays of those `heard` holds: the open one when
// `open` and there is one, else the full one, else the open one; null when
// it holds neither.
const PhraseEnd* closeFor(const HeardPhrase& heard, bool open);
