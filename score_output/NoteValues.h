// A voice's notes as written values: the measure sliced wherever a note
// starts or ends, each slice cut into the values notation shows (the beat
// and half bar visible, dotted values where they read), tied across cuts.
#pragma once

#include <QList>

#include "MeasureLayout.h"
#include "NoteGrid.h"

// One element of [start, end), a triplet's value when `triplet`.
Element makeElement(int start, int end, bool triplet);

// The voice's elements from its (snapped) notes, rests filling the gaps.
QList<Element> sliceVoice(const QList<MeasureNote*>& notes, const VoiceGrid& grid);
