// Writes a score from a notation file and a described piece, so that the
// score's checks and the benchmarks have scores before the run makes them:
//
//   write_score NOTATION OUT.musicxml [--transposition T] [--tempo US]
//       [--segments 0,1,-1,...] [--bars N] [--tempo-change TICK:US]...
//       [--pedal-lift TICK] [--title TEXT] [--copies BYTES]
//
// --bars N repeats the segment list until it fills N measures; --copies sets
// how many bytes of recurring measures, notes and markings the writer keeps
// to copy (0: none).
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include "ScoreWriter.h"

namespace
{
int fail(const QString& message)
{
    std::fprintf(stderr, "write_score: %s\n", qPrintable(message));
    return 2;
}
}

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() < 2)
        return fail(QStringLiteral("usage: write_score NOTATION OUT [options]"));

    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly))
        return fail(args[0] + QStringLiteral(": ") + in.errorString());
    TemplateNotation notation;
    QString error;
    if (!readTemplateNotation(in.readAll(), notation, error))
        return fail(error);

    ScorePiece piece;
    piece.title = QStringLiteral("Test piece");
    piece.command = QStringList{QStringLiteral("write_score")} + args;
    qint64 bars = -1;
    std::size_t copies = defaultScoreCopies;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2)
    {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == QLatin1String("--transposition"))
            piece.transposition = value.toInt();
        else if (option == QLatin1String("--tempo"))
            piece.tempo = value.toInt();
        else if (option == QLatin1String("--segments"))
            for (const QString& s : value.split(u',', Qt::SkipEmptyParts))
                piece.segments << s.toInt();
        else if (option == QLatin1String("--bars"))
            bars = value.toLongLong();
        else if (option == QLatin1String("--tempo-change"))
            piece.tempoChanges << TempoChange{value.section(u':', 0, 0).toLongLong(),
                                              value.section(u':', 1, 1).toInt()};
        else if (option == QLatin1String("--pedal-lift"))
            piece.finalPedalLift = value.toLongLong();
        else if (option == QLatin1String("--copies"))
            copies = value.toULongLong();
        else if (option == QLatin1String("--title"))
            piece.title = value;
        else
            return fail(QStringLiteral("unknown option ") + option);
    }
    if (bars >= 0 && !piece.segments.isEmpty())
    {
        const QList<int> pattern = piece.segments;
        piece.segments.clear();
        for (qint64 k = 0; k < 2 * bars; ++k)
            piece.segments << pattern[k % pattern.size()];
    }

    QFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(args[1] + QStringLiteral(": ") + out.errorString());
    if (!writeScore(out, piece, notation, copies) || !out.flush())
        return fail(args[1] + QStringLiteral(": cannot write"));
    return 0;
}
