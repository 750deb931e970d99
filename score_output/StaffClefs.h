// The clef (or octave sign) each staff is written in: one through a phrase
// while it keeps the notes within three ledger lines, else the one that
// reads best, changing inside a measure only where no clef fits all of it.
#pragma once

#include <QList>

#include "MeasureLayout.h"

// One clef for the staff's notes of the measure; else one for each half,
// changing at the half bar; false (nothing changed) when even a half bar
// fits no clef. `carry.clef` is the clef in force, updated.
bool clefForMeasure(const QList<VoiceLine>& voices, int staff, bool phraseStart, StaffCarry& carry,
                    QList<ClefChange>& changes);

// The cheapest clef for each onset of the staff: no note beyond three ledger
// lines, the staff's own clef where it serves, few changes, on beats.
void chooseClefs(const QList<VoiceLine>& voices, int staff, StaffCarry& carry, QList<ClefChange>& changes);
