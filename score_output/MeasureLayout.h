// One 4/4 measure of the score laid out for writing: the notes of each hand
// and voice on the written grid (sixteenths, triplet eighths), cut into note
// values with ties at the beat, half bar and bar line, rests filling every
// voice, beams per beat (over a rest between its notes), triplet brackets,
// accidentals against the key, and the clef (or octave sign) each staff
// needs to keep within three ledger lines. In the music's own terms: ScoreElements alone knows the
// MusicXML words for them.
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QVarLengthArray>

#include <algorithm>

#include "MusicalClock.h"
#include "Spelling.h"

// A written note of the measure, ticks from the measure start.
struct MeasureNote
{
    int start = 0;
    int end = 0;
    SpelledPitch pitch;
    int staff = 1;  // 1 or 2
    int voice = 1;  // 1 or 2 within the staff
};

enum class Beam { None, Begin, Continue, End, ForwardHook, BackwardHook };
enum class NoteType { Whole, Half, Quarter, Eighth, Sixteenth };
enum class Accidental { None, Natural, Sharp, Flat, DoubleSharp, DoubleFlat };
enum class Stem { None, Up, Down };

struct WrittenNote
{
    SpelledPitch pitch;
    bool tieStop = false;
    bool tieStart = false;
    Accidental accidental = Accidental::None;  // when shown
    bool cautionary = false;
    bool operator==(const WrittenNote&) const = default;
};

// A note, chord or rest of one voice.
struct Element
{
    int start = 0;
    int duration = 0;
    NoteType type = NoteType::Quarter;
    bool dotted = false;
    bool triplet = false;
    bool measureRest = false;
    bool hidden = false;         // a rest where the voice pauses inside a beat
    bool tupletStart = false;
    bool tupletStop = false;
    bool tupletBracket = false;
    bool fermata = false;        // a final chord that rings on past the bar
    bool otherStaff = false;     // written on the other staff: a leap its own staff's clef cannot hold
    Beam beams[2] = {Beam::None, Beam::None};
    QVarLengthArray<WrittenNote, 2> notes;  // empty for a rest; ascending pitch

    bool isRest() const { return notes.isEmpty(); }
    bool operator==(const Element&) const = default;
};

struct VoiceLine
{
    int staff = 1;
    int number = 1;              // the MusicXML voice: 1, 2 on the upper staff, 5, 6 on the lower
    Stem stem = Stem::None;      // up and down when the staff holds two voices
    QList<Element> elements;     // fill the measure, in time order
    bool operator==(const VoiceLine&) const = default;
};

// The staff an element of `line` is written on.
inline int writtenStaff(const Element& e, const VoiceLine& line)
{
    return e.otherStaff ? 3 - line.staff : line.staff;
}

// What a staff is written in: its clef, and an octave sign for notes beyond it.
enum class StaffClef { Treble, Bass, Treble8va, Bass8vb };

struct ClefChange
{
    int tick = 0;
    int staff = 1;
    StaffClef from = StaffClef::Treble;
    StaffClef to = StaffClef::Treble;
};

// What a staff carries from one measure to the next.
struct StaffCarry
{
    StaffClef clef = StaffClef::Treble;
    QMap<int, int> altered;      // staff position -> alteration shown last measure
    bool operator==(const StaffCarry&) const = default;
};
size_t qHash(const StaffCarry& c, size_t seed = 0) noexcept;

struct MeasureLayout
{
    QList<VoiceLine> voices;     // upper staff first, voice 1 before voice 2
    QList<ClefChange> clefChanges;
};

// Where the sustain pedal holds without a change, in ticks of the measure.
struct HeldSpan
{
    int start = 0;
    int end = 0;
    bool operator==(const HeldSpan&) const = default;
};

// The lowest and highest staff positions of a staff's notes over a span;
// empty (low above high) where it has none.
struct StaffRange
{
    int low = 1000;
    int high = -1000;
    bool isEmpty() const { return low > high; }
    void take(int position) { low = std::min(low, position), high = std::max(high, position); }
    void take(const StaffRange& r) { low = std::min(low, r.low), high = std::max(high, r.high); }
    bool operator==(const StaffRange&) const = default;
};

// Where the measure stands in the piece, as its layout needs it.
struct MeasureSetting
{
    QList<HeldSpan> pedal;    // where the sustain pedal holds
    bool phraseStart = true;  // the first measure of a phrase (and of a system)
    StaffRange phrase[2];     // at a phrase's start: each staff's notes from here to the phrase's end
    bool operator==(const MeasureSetting&) const = default;
};
size_t qHash(const MeasureSetting& s, size_t seed = 0) noexcept;

// A measure is laid out in two steps, so that the first one's result can be
// kept for every measure with the same notes and pedal.
// The voices' elements of `notes` (any order; ends past the measure are
// cut). Notes a voice strikes together end together where they part inside a
// beat or under the pedal, and under the pedal a note is written on up to
// the next note of its voice where it would leave a rest inside a beat: what
// sounds is the same, and reads as one value.
MeasureLayout voicesOfMeasure(QList<MeasureNote> notes, const QList<HeldSpan>& pedal);
// Then the clefs and accidentals, which depend on what the staves carry and
// on where the phrase starts. `carry` holds both staves' state from the
// previous measure and is updated for the next. A staff takes at a phrase's
// start the clef (or octave sign) that holds the whole phrase
// (`setting.phrase`) within three ledger lines, and keeps it; where none
// does, the one that serves best, changing at the bar line where it no longer
// fits. A left hand's leap beyond its clef is written on the upper staff; a
// staff changes inside a measure only where neither serves.
void engraveStaves(MeasureLayout& layout, int fifths, StaffCarry (&carry)[2], const MeasureSetting& setting);
