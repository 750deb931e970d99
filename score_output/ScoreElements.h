// The MusicXML elements of a measure, each written whole to the writer (no
// tag left open): the first measure's attributes, a marking, one note or rest
// of an element. Durations are in divisions of 80 ticks, 12 to the quarter.
#pragma once

#include <QXmlStreamWriter>

#include "MeasureLayout.h"
#include "ScoreMarkings.h"

inline constexpr int ticksPerDivision = 80;  // sixteenths and triplet eighths

// `ticks` as a duration or offset in divisions.
QString divisions(int ticks);

// Divisions, key, time, two staves and their clefs.
void writeFirstAttributes(QXmlStreamWriter& xml, int fifths, const StaffClef (&clefs)[2]);

// A new system, or a new page, before the measure.
void writeLineBreak(QXmlStreamWriter& xml, bool page);

// `m` written `offset` ticks after the note it stands before.
void writeMarking(QXmlStreamWriter& xml, const Marking& m, int offset);

// Note `i` of element `e` (`n` its pitch, null for a rest) in `line`'s voice;
// the notes after the first are written as a chord with it.
void writeNote(QXmlStreamWriter& xml, const Element& e, const WrittenNote* n, const VoiceLine& line, qsizetype i);
