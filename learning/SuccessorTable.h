// Which chord tokens followed one token, and which followed a pair of tokens
// ("first second"), in the chord text: every occurrence is one entry, so a
// uniform draw from a list follows the text's frequencies. The phrase break
// "|" is never recorded as a successor.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "EmbeddedResources.h"

// One-token and two-token keys to their successors.
using SuccessorTable = QMap<QString, QStringList>;

inline const QString phraseBreak = QStringLiteral("|");

// The successions of `tokens`.
SuccessorTable buildSuccessorTable(const ChordTokens& tokens);
