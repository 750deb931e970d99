#include "SuccessorTable.h"

SuccessorTable buildSuccessorTable(const ChordTokens& tokens)
{
    SuccessorTable table;
    // One bound for both rules: the text's last pair is never recorded as a
    // one-token succession, while its last triple still is as a two-token one.
    const qsizetype n = tokens.size();
    for (qsizetype i = 0; i < n - 2; ++i)
    {
        const QString& first = tokens.at(i);
        const QString& second = tokens.at(i + 1);
        const QString& third = tokens.at(i + 2);
        if (third != phraseBreak)
            table[first + QLatin1Char(' ') + second].append(third);
        if (second != phraseBreak)
            table[first].append(second);
    }
    return table;
}
