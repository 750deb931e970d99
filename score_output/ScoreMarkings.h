// What a measure shows besides its notes (clefs, octave signs, pedal marks,
// tempo, dynamics, chord symbols), each at a tick of the measure, and where
// among the laid-out notes each is written.
#pragma once

#include <QList>
#include <QString>

#include "MeasureLayout.h"

// What stands in a measure besides the notes, at its tick.
struct Marking
{
    enum Kind
    {
        Clef, OctaveStop, PedalStop, PedalChange, PedalStart, OctaveStart, Rehearsal, Metronome, TempoWords, WedgeStop,
        Dynamic, WedgeStart, Harmony
    };
    Kind kind = Dynamic;
    int tick = 0;
    int staff = 1;
    StaffClef clef = StaffClef::Treble;
    QString text;
    double bpm = 0;             // tempo; a wedge's direction: +1 louder, -1 softer
    ChordSymbol chord;
    bool operator==(const Marking&) const = default;
};
inline size_t qHash(const Marking& m, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(m.kind), m.tick, m.staff, int(m.clef), m.text, m.bpm, m.chord);
}

// Where a marking is written: before element `element` of voice `voice`
// (after the last when `element` is the voice's size), `offset` ticks on.
struct Anchor
{
    qsizetype voice = 0;
    qsizetype element = 0;
    int offset = 0;
};

// Where `marks` (of one measure) hold the pedal down without a change, the
// pedal `down` at the measure's start.
QList<HeldSpan> pedalHeld(const QList<Marking>& marks, bool down);

// The clef a staff shows under an octave sign.
inline StaffClef ledgerBaseClef(StaffClef clef)
{
    return clef == StaffClef::Treble8va ? StaffClef::Treble : clef == StaffClef::Bass8vb ? StaffClef::Bass : clef;
}

// The clef changes and octave signs `layout` chose; in the last measure also
// the end, at the bar line, of an octave sign `carry` still holds.
void appendClefMarkings(const MeasureLayout& layout, const StaffCarry (&carry)[2], bool last, QList<Marking>& marks);

// Sorts `marks` by tick (by kind within a tick) and returns where each is
// written: before the element of its staff that starts at its tick, else of
// the other staff; else inside the element of its staff that holds the tick.
QList<Anchor> anchorMarkings(QList<Marking>& marks, const MeasureLayout& layout);
