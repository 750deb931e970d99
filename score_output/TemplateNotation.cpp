/*
 * Parses the line-based notation text into segments. After a version header, each segment record
 * opens a new segment, and the note and pedal records after it attach to the latest one, so record
 * order carries the grouping. readTemplateNotation splits the bytes into lines and stops at the
 * first bad one, giving its number. readRecord checks the fields of one record.
 * loadTemplateNotation reads a file and hands its bytes over.
 */
#include "TemplateNotation.h"

#include <QFile>

namespace
{
// Accepts a whole decimal number in [low, high] and refuses a leading plus sign, so "+5" fails
// while "5" passes.
bool toInt(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= low && value <= high && !text.startsWith(u'+');
}

bool isDynamic(const QString& text)
{
    // Only these eight exact spellings pass, and the match is case-sensitive, so "MF" is refused.
    static const QStringList levels = {"ppp", "pp", "p", "mp", "mf", "f", "ff", "fff"};
    return levels.contains(text);
}

// "Fm/C" or "C@960".
bool parseTimedChord(const QString& field, TimedChord& timed)
{
    // Without an '@' the tick stays 0 and the whole field is the chord. "C@960" gives tick 960 and
    // chord "C". "C@" and "C@1920" fail on the tick check before any chord is parsed.
    const qsizetype at = field.indexOf(u'@');
    timed.tick = 0;
    if (at >= 0 && !toInt(field.mid(at + 1), 0, 1919, timed.tick))
        return false;
    return parseChordSymbol(at < 0 ? field : field.left(at), timed.chord);
}

// One record; returns what is wrong with it, or an empty string.
QString readRecord(const QStringList& fields, TemplateNotation& notation)
{
    const QString& kind = fields[0];
    if (kind == QLatin1String("segment"))
    {
        if (fields.size() < 5)
            return QStringLiteral("a segment needs an index, a token, a dynamic and a chord");
        int index = 0;
        // Segment indices must run 0, 1, 2 in file order, because each index is compared with the
        // number already read: the third segment record must say 2. This keeps segment i at index
        // i.
        if (!toInt(fields[1], 0, 1 << 30, index) || index != notation.segments.size())
            return QStringLiteral("segment %1 out of order").arg(fields[1]);
        if (!isDynamic(fields[3]))
            return QStringLiteral("unknown dynamic \"%1\"").arg(fields[3]);
        NotationSegment segment{fields[2], fields[3], {}, {}};
        for (qsizetype i = 4; i < fields.size(); ++i)
        {
            TimedChord timed;
            if (!parseTimedChord(fields[i], timed))
                return QStringLiteral("bad chord symbol \"%1\"").arg(fields[i]);
            segment.chords.append(timed);
        }
        notation.segments.append(segment);
        return {};
    }
    if (kind != QLatin1String("note") && kind != QLatin1String("pedal"))
        return QStringLiteral("unknown record \"%1\"").arg(kind);
    // Events attach to the segment read last, so an event before any segment has nowhere to go.
    if (notation.segments.isEmpty())
        return QStringLiteral("%1 before the first segment").arg(kind);
    NotationEvent event;
    if (kind == QLatin1String("pedal"))
    {
        event.kind = NotationEvent::Pedal;
        // A pedal record is exactly three fields, the kind, a tick and a value; its length, staff
        // and voice keep their defaults.
        if (fields.size() != 3 || !toInt(fields[1], 0, 1 << 20, event.start) ||
            !toInt(fields[2], 0, 127, event.value))
            return QStringLiteral("a pedal needs a tick and a value 0-127");
    }
    else if (fields.size() != 6 || !toInt(fields[1], 0, 1 << 20, event.start) ||
             !toInt(fields[2], 0, 1 << 20, event.length) || !toInt(fields[3], 1, 2, event.staff) ||
             !toInt(fields[4], 1, 2, event.voice) || !parseSpelledPitch(fields[5], event.pitch))
        return QStringLiteral("a note needs a start, a length, a staff 1-2, a voice 1-2 and a name");
    notation.segments.last().events.append(event);
    return {};
}
}

bool readTemplateNotation(const QByteArray& bytes, TemplateNotation& notation, QString& error)
{
    // Reset first, so a failed read leaves only what was parsed before the bad line.
    notation = {};
    const QList<QByteArray> lines = bytes.split('\n');
    bool headerSeen = false;
    for (qsizetype i = 0; i < lines.size(); ++i)
    {
        // Trimming also drops a carriage return, so CR LF lines read the same. Blank lines and
        // lines starting with '#' are skipped but still count toward the reported line number.
        const QString line = QString::fromLatin1(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (!headerSeen)
        {
            // The first significant line must be exactly the header; anything else fails at once,
            // naming that line.
            headerSeen = line == QLatin1String("palimoranotation 1");
            if (!headerSeen)
            {
                error = QStringLiteral("line %1: not a notation resource of version 1").arg(i + 1);
                return false;
            }
            continue;
        }
        const QString problem = readRecord(fields, notation);
        if (!problem.isEmpty())
        {
            error = QStringLiteral("line %1: %2").arg(i + 1).arg(problem);
            return false;
        }
    }
    // Both an empty resource and a header with no records after it are refused, with different
    // messages.
    if (notation.segments.isEmpty())
    {
        error = headerSeen ? QStringLiteral("no segment") : QStringLiteral("empty notation resource");
        return false;
    }
    return true;
}

bool loadTemplateNotation(TemplateNotation& notation, const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return readTemplateNotation(file.readAll(), notation, error);
}
