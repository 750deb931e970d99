// The piece read measure by measure for its score: each measure's written
// notes and markings, the state carried from one measure to the next, and
// what of it a measure's writing reads, equal for two measures written alike.
#pragma once

#include <QList>

#include <optional>
#include <vector>

#include "MeasureLayout.h"
#include "ScoreMarkings.h"
#include "ScorePiece.h"
#include "TemplateNotation.h"

// Phrases are written four bars a system from their start, four systems a page.
inline constexpr int phraseMeasures = 4;
inline constexpr int systemsPerPage = 4;

enum class LineBreak : char { None, System, Page };

// What a measure's writing reads besides its two segments, and changes.
struct MeasureState
{
    StaffCarry carry[2] = {{StaffClef::Treble, {}}, {StaffClef::Bass, {}}};
    std::optional<ChordSymbol> shownChord;
    bool pedalDown = false;
};

// The dynamic of a phrase where it changes (0 where it holds), and the
// hairpin over a phrase's last bar that leads to the next.
struct PhraseDynamic
{
    int level = 0;  // 1 ppp ... 8 fff, 0 as before
    int wedge = 0;  // +1 crescendo, -1 diminuendo into the next phrase
    bool operator==(const PhraseDynamic&) const = default;
};

// What a measure's writing reads besides its number: its two template
// segments (-1 for a silent one), its rehearsal mark and dynamic, and of the
// state it starts from: whether the chord symbol shown last is the first it
// meets (or, where it meets none and passes it on, that chord), the pedal,
// and each staff's clef with the accidentals of the previous measure at the
// staff positions of its notes; at a phrase's start, where each staff's
// notes lie up to the phrase's end, which its clefs are chosen for.
struct MeasureReading
{
    int segments[2] = {-1, -1};
    StaffRange phrase[2];
    QString rehearsal;
    std::optional<bool> firstChordShown;
    std::optional<ChordSymbol> passedChord;
    PhraseDynamic dynamic;
    bool pedalDown = false;
    StaffCarry carry[2];
    bool operator==(const MeasureReading&) const = default;
};
size_t qHash(const MeasureReading& r, size_t seed = 0) noexcept;

class PieceMeasures
{
public:
    PieceMeasures(const ScorePiece& piece, const TemplateNotation& notation);

    // What stands beside the notes of measure `m`, as `state` has it (and
    // updated): measures are read in order, the last closes the pedal.
    void collect(qsizetype m, bool last, QList<Marking>& marks);

    // The written notes of measure `m`.
    void collectNotes(qsizetype m, QList<MeasureNote>& notes);

    // What measure `m`'s writing reads, as `state` stands before it.
    MeasureReading reading(qsizetype m);

    PhraseDynamic phraseDynamic(qsizetype m) const;

    // Whether a phrase starts at measure `m`, and the line break before it:
    // a system at a phrase's start and every four bars into it.
    bool phraseStarts(qsizetype m) const;
    LineBreak lineBreakBefore(qsizetype m) const;

    // Whether a tempo change not yet collected falls before `tick`.
    bool tempoChangesBefore(qint64 tick) const;

    const SpelledInterval interval;
    MeasureState state;

private:
    // What a template segment's measures depend on: its chord symbols, the
    // first of them apart, its notes' written pitches (by event) and their
    // staff positions, in the piece's key, and where each staff's notes lie.
    struct SegmentTraits
    {
        std::optional<ChordSymbol> firstChord;
        std::vector<ChordSymbol> chords;  // the segment's chords, in the piece's key
        std::vector<SpelledPitch> pitches;
        std::vector<int> positions;
        StaffRange staves[2];
    };

    const NotationSegment* playedSegment(qsizetype k) const;
    // A note's name in the piece's key, as the chord it sounds in spells it.
    SpelledPitch writtenPitch(const NotationSegment& segment, const NotationEvent& e) const;
    void collectPedal(const NotationSegment& segment, int base, QList<Marking>& marks);
    const SegmentTraits& traitsOf(const NotationSegment& segment);

    const ScorePiece& piece;
    const TemplateNotation& notation;
    qsizetype nextTempo = 0;
    // The phrase measure `m` lies in: an index into `phrases`.
    std::size_t phraseOf(qsizetype m) const;

    std::vector<ScorePhrase> phrases;      // the piece's, or four bars each
    std::vector<qsizetype> systemsBefore;  // per phrase, the systems of those before it
    std::vector<signed char> phraseLevels; // per phrase: the dynamic shown from there
    std::vector<std::optional<SegmentTraits>> traits; // per template segment, when met
};
