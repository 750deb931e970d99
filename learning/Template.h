// One learned performance as a value: its chord tokens, what it played over
// each, which chords follow which, its closing, key, tempos and notation.
// learnTemplate makes one from a performance's and a chord text's bytes;
// composition and the score only read it, so several may live side by side.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "EmbeddedResources.h"
#include "PatternLibrary.h"
#include "SuccessorTable.h"

// A piece's closing spans the performance's last two bars of 4/4.
inline constexpr int closingSegments = 4;

// One segment of the performance, as learning stored it.
struct TemplateSegment
{
    QString token;
    int pattern; // its index among the token's Patterns
};

// The ten tempos a walk draws from lie evenly from the fastest to the
// slowest, in microseconds per quarter note.
struct TempoRange
{
    int fastest = 450000;
    int slowest = 650000;
};

struct Template
{
    ChordTokens tokens;
    PatternLibrary patterns;
    SuccessorTable successors;
    std::vector<TemplateSegment> closing; // its last closingSegments segments (fewer in a shorter one)
    bool minor = false;                   // in C minor; in C major when false
    TempoRange tempos;
    // The least of the twelve transpositions, in semitones, a piece's first
    // draw picks from: from a major third down to a fifth up from the
    // template's own register.
    int lowestTransposition = -4;
    // The last tick, counted from a segment's start, to which a note played
    // in a plain walk sounds: the segment's own last for the compiled
    // templates, whose notes end with their segment; later for one learned
    // from a file, whose notes held over a join ring on into the next
    // segment as the file held them (at most to its end).
    int soundsUntil = segmentTicks - 1;
    // Whether a walk starts from a chord token and the one after it in the
    // text, as the performance went on from there, rather than from two
    // tokens drawn apart (the compiled templates).
    bool startsInOrder = false;
    QString notationPath; // the resource of its written score; empty when it has none
};

// Learns a template from a Standard MIDI File's bytes (its first track, 960
// ticks to the quarter note) and a chord text's, whose token i labels its
// segment i. Nothing when the performance cannot be read or the text holds
// no chord.
std::optional<Template> learnTemplate(const QByteArray& performance, const QByteArray& chordText);

// The segments of the performance in performance order, read off its tokens
// and Patterns. Learning makes every segment one Pattern of its token, in
// order, so the k-th segment labelled t is Pattern k of t, and a label
// without such a Pattern lies past the performance.
std::vector<TemplateSegment> templateSegments(const Template& model);

// The last `count` of them, or all when there are fewer.
std::vector<TemplateSegment> lastTemplateSegments(const Template& model, int count);
