// The accidentals a staff's notes show against the key: one holds for a
// staff position until the bar line, across the staff's voices; a courtesy
// accidental follows one of the previous measure and stands beside the same
// letter altered in another octave.
#pragma once

#include <QList>

#include "MeasureLayout.h"

// Marks the accidentals of `staff`'s notes in `voices`; `carry.altered` holds
// what the previous measure showed and is updated for the next.
void markAccidentals(QList<VoiceLine>& voices, int staff, int fifths, StaffCarry& carry);
