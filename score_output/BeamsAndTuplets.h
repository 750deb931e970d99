// Beams and triplet brackets of a voice, beat by beat: eighths and
// sixteenths of a beat beamed together (over a rest between them), a
// bracket over a triplet beat unless one beam holds it all.
#pragma once

#include <QList>

#include "MeasureLayout.h"
#include "NoteGrid.h"

void beamAndBracket(QList<Element>& elements, const VoiceGrid& grid);
