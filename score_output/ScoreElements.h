// The MusicXML elements of a measure, each written whole (no tag left open):
// the first measure's attributes and a marking to the stream writer, the
// notes and rests of an element as bytes. Durations are in divisions of 80
// ticks, 12 to the quarter.
#pragma once

#include <QXmlStreamWriter>

#include <cstddef>

#include "MeasureLayout.h"
#include "ScoreMarkings.h"

inline constexpr int ticksPerDivision = 80;  // sixteenths and triplet eighths

// `ticks` as a duration or offset in divisions.
QString divisions(int ticks);

// Divisions, key, time, two staves and their clefs.
void writeFirstAttributes(QXmlStreamWriter& xml, int fifths, const StaffClef (&clefs)[2], bool minor = false);

// A new system, or a new page, before the measure.
void writeLineBreak(QXmlStreamWriter& xml, bool page);

// Everything a marking's line is written from: the marking, its tick left
// out (it is written `offset` ticks after the note it stands before). Equal
// for markings written alike.
struct MarkingWriting
{
    Marking mark;
    int offset = 0;
    bool operator==(const MarkingWriting&) const = default;
};
// The small fields folded into one number, the words and chord hashed only
// where there are any: most markings are pedal marks.
inline size_t qHash(const MarkingWriting& w, size_t seed = 0) noexcept
{
    const Marking& m = w.mark;
    seed = qHash(quint64(m.kind) | quint64(m.staff) << 8 | quint64(m.clef) << 16 | quint64(quint32(w.offset)) << 32,
                 seed);
    if (!m.text.isEmpty())
        seed = qHash(m.text, seed);
    if (m.bpm != 0)
        seed = qHash(m.bpm, seed);
    return m.kind == Marking::Harmony ? qHash(m.chord, seed) : seed;
}
MarkingWriting markingWriting(const Marking& m, int offset);

void writeMarking(QXmlStreamWriter& xml, const MarkingWriting& w);

// The <note> lines of element `e` of `line`, one for each note of a chord
// (the first bearing the element's beams and marks), one for a rest: the
// bytes the stream writer would write, each line ending in a newline. Only
// fixed words and numbers stand in them, none that needs escaping. They are
// written at `at`, which has room for elementRoom(e) bytes; returns where
// they end.
std::size_t elementRoom(const Element& e);
char* writeElementNotes(char* at, const Element& e, const VoiceLine& line);
