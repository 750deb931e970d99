#include "SuccessorTable.h"

#include "EmbeddedResources.h"

QMap<QString, QStringList> SuccessorTable;

void buildSuccessorTable()
{
    // One bound for both rules: the text's last pair is never recorded as a
    // one-token succession, while its last triple still is as a two-token one.
    const qsizetype n = ChordTokens.size();
    for (qsizetype i = 0; i < n - 2; ++i)
    {
        const QString& first = ChordTokens.at(i);
        const QString& second = ChordTokens.at(i + 1);
        const QString& third = ChordTokens.at(i + 2);
        if (third != phraseBreak)
            SuccessorTable[first + QLatin1Char(' ') + second].append(third);
        if (second != phraseBreak)
            SuccessorTable[first].append(second);
    }
}
