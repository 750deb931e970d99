/*
 * Builds the answer for one piece from its settings and files. The three raw files go out as they
 * are, while both MusicXML and the page's JSON need the score unpacked from its archive first.
 */
#include "PieceReplies.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ScoreArchive.h"

Reply pieceReply(const PieceSettings& settings, const QString& kind, const PieceFiles& files)
{
    // "palimora-16-bars-7", "palimora-nocturne-16-bars-7": pieces of two
    // styles, downloaded side by side, keep their own names.
    const QByteArray style = settings.style.isEmpty() ? QByteArray() : settings.style.toLatin1() + '-';
    const QByteArray name = "palimora-" + style + QByteArray::number(settings.bars) + "-bars-" +
                            QByteArray::number(settings.seed);
    if (kind == u"mid")
        return {200, "audio/midi", files.midi, {{"Content-Disposition", "attachment; filename=\"" + name + ".mid\""}}};
    if (kind == u"mxl")
        return {200, "application/vnd.recordare.musicxml", files.score,
                {{"Content-Disposition", "attachment; filename=\"" + name + ".mxl\""}}};
    if (kind == u"ogg")
        return {200, "audio/ogg", files.audio, {{"Content-Disposition", "inline; filename=\"" + name + ".ogg\""}}};
    // Every kind other than the three files reaches this point. A kind other than musicxml gets
    // the JSON answer, so any unrecognised kind is answered like compose.
    const QByteArray score = musicXmlOfArchive(files.score);
    if (score.isEmpty())
        return textReply(500, QStringLiteral("The piece's score cannot be read."));
    if (kind == u"musicxml")
        return {200, "application/vnd.recordare.musicxml+xml", score, {}};
    const QJsonObject piece{
        {QStringLiteral("query"), pieceQuery(settings)},
        {QStringLiteral("command"), pieceCommandLine(settings)},
        {QStringLiteral("name"), QString::fromLatin1(name)},
        {QStringLiteral("musicxml"), QString::fromUtf8(score)},
    };
    return {200, "application/json", QJsonDocument(piece).toJson(QJsonDocument::Compact), {}};
}
