// HTTP answers written straight to a connection: the studio answers some
// requests only after a composition, on a later turn of the event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

class QTcpSocket;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Reply
{
    int status = 200;
    QByteArray type;     // Content-Type
    QByteArray body;
    HeaderList headers;  // beside the type and the length
};

// A reply with a short text, as the page shows it.
Reply textReply(int status, const QString& message);

// Writes `reply` on `socket` (its headers alone for a HEAD request), with the
// headers every answer carries.
void writeReply(QTcpSocket& socket, const Reply& reply, bool headOnly);

// The reason phrase of a status: "Not Found" for 404.
QByteArray reasonPhrase(int status);
