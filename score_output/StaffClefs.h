// The clef (or octave sign) each staff is written in: one through a phrase
// where one holds all its notes within three ledger lines, else the one that
// reads best, changing at a bar line, and inside a measure only where no
// clef fits all of it. A left hand's leap above its clef is written on the
// upper staff instead.
#pragma once

#include <QList>

#include "MeasureLayout.h"

// Chooses the clef of staff `staff` for the measure (upper staff first):
// `carry.clef` is the clef in force, updated; the changes are appended. On
// the lower staff, elements its clef cannot hold may be marked `otherStaff`,
// where the upper staff's clef (`upperBefore` at the measure's start, then
// as `changes` have it) holds them.
void placeClefs(QList<VoiceLine>& voices, int staff, const MeasureSetting& setting, StaffClef upperBefore,
                StaffCarry& carry, QList<ClefChange>& changes);

