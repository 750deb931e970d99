// The MusicXML elements of a measure, each written whole to the writer (no
// tag left open): the first measure's attributes, a marking, one note or rest
// of an element. Durations are in divisions of 80 ticks, 12 to the quarter.
#pragma once

#include <QXmlStreamWriter>

#include <optional>

#include "MeasureLayout.h"
#include "ScoreMarkings.h"

inline constexpr int ticksPerDivision = 80;  // sixteenths and triplet eighths

// `ticks` as a duration or offset in divisions.
QString divisions(int ticks);

// Divisions, key, time, two staves and their clefs.
void writeFirstAttributes(QXmlStreamWriter& xml, int fifths, const StaffClef (&clefs)[2]);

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
inline size_t qHash(const MarkingWriting& w, size_t seed = 0) noexcept
{
    return qHashMulti(seed, w.mark, w.offset);
}
MarkingWriting markingWriting(const Marking& m, int offset);

void writeMarking(QXmlStreamWriter& xml, const MarkingWriting& w);

// Everything a <note> (or rest) is written from: its element, without its
// place in the measure and its notes; the one note (none for a rest); whether
// it follows others as a chord; its voice, without the voice's elements.
// Equal for notes written alike.
struct NoteWriting
{
    Element element;
    std::optional<WrittenNote> note;
    bool inChord = false;
    VoiceLine voice;
    bool operator==(const NoteWriting&) const = default;
};
size_t qHash(const NoteWriting& w, size_t seed = 0) noexcept;
// Note `i` of element `e` (none for a rest) in `line`'s voice.
NoteWriting noteWriting(const Element& e, qsizetype i, const VoiceLine& line);

void writeNote(QXmlStreamWriter& xml, const NoteWriting& w);
