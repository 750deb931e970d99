// The score's header, everything before its part: title, the notice and the
// command that made the piece (as text and as page credits), the page
// layout, and the piano as the part's one instrument.
#pragma once

#include <QXmlStreamWriter>

#include "ScorePiece.h"

void writeScoreHeader(QXmlStreamWriter& xml, const ScorePiece& piece);
