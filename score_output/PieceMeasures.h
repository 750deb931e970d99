// The piece read measure by measure for its score: each measure's written
// notes and markings, the state carried from one measure to the next, and a
// key that is equal for two measures whose writing reads the same.
#pragma once

#include <QList>

#include <optional>
#include <string>
#include <vector>

#include "MeasureLayout.h"
#include "ScoreMarkings.h"
#include "ScoreWriter.h"

inline constexpr int phraseMeasures = 4;

// What a measure's writing reads besides its two segments, and changes.
struct MeasureState
{
    StaffCarry carry[2] = {{StaffClef::Treble, {}}, {StaffClef::Bass, {}}};
    std::optional<ChordSymbol> shownChord;
    bool pedalDown = false;
};

class PieceMeasures
{
public:
    PieceMeasures(const ScorePiece& piece, const TemplateNotation& notation);

    // The notes of measure `m` and what stands beside them, as `state` has it
    // (and updated): measures are read in order, the last closes the pedal.
    void collect(qsizetype m, bool last, QList<MeasureNote>& notes, QList<Marking>& marks);

    // The measure's two segments and as much of the state it starts from as
    // its writing reads, as bytes: whether the chord symbol and dynamic shown
    // last are those it begins with (all of them where it passes them on),
    // the clefs and pedal, and the accidentals of the previous measure at the
    // staff positions of its notes.
    std::string recurrenceKey(qsizetype m);

    // The dynamic of each phrase of four bars, where it changes (0 where it
    // holds), and the hairpin over a phrase's last bar that leads to it.
    struct PhraseDynamic
    {
        int level = 0;  // 1 ppp ... 8 fff, 0 as before
        int wedge = 0;  // +1 crescendo, -1 diminuendo into the next phrase
    };
    PhraseDynamic phraseDynamic(qsizetype m) const;

    // Whether a tempo change not yet collected falls before `tick`.
    bool tempoChangesBefore(qint64 tick) const;

    const SpelledInterval interval;
    MeasureState state;

private:
    // What a template segment's measures depend on: its first chord symbol
    // and the staff positions of its notes, in the piece's key.
    struct SegmentTraits
    {
        std::optional<ChordSymbol> firstChord;
        std::vector<int> positions;
    };

    const NotationSegment* playedSegment(qsizetype k) const;
    // A note's name in the piece's key, as the chord it sounds in spells it.
    SpelledPitch writtenPitch(const NotationSegment& segment, const NotationEvent& e) const;
    void collectPedal(const NotationSegment& segment, int base, QList<Marking>& marks);
    const SegmentTraits& traitsOf(const NotationSegment& segment);

    const ScorePiece& piece;
    const TemplateNotation& notation;
    qsizetype nextTempo = 0;
    std::vector<signed char> phraseLevels; // per four bars: the dynamic shown from there
    std::vector<std::optional<SegmentTraits>> traits; // per template segment, when met
};
