// The answers that carry a piece: one of its files, its score as MusicXML,
// or what the page shows of it (its address, command line, name and score).
#pragma once

#include <QString>

#include "CompositionQueue.h"
#include "HttpReplies.h"
#include "PieceSettings.h"

// The answer for `kind` ("mid", "mxl", "ogg", "musicxml" or "compose") of
// the piece of `settings`, whose files are `files`.
Reply pieceReply(const PieceSettings& settings, const QString& kind, const PieceFiles& files);
