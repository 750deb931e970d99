// Which chord tokens followed one token, and which followed a pair of tokens
// ("first second"), in the chord text: every occurrence is one entry, so a
// uniform draw from a list follows the text's frequencies. The phrase break
// "|" is never recorded as a successor.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// One-token and two-token keys to their successors; filled once by
// buildSuccessorTable, read afterwards.
extern QMap<QString, QStringList> SuccessorTable;

inline const QString phraseBreak = QStringLiteral("|");

// Fills SuccessorTable from ChordTokens.
void buildSuccessorTable();
