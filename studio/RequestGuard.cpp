#include "RequestGuard.h"

#include <QTcpSocket>

#include "HttpReplies.h"

namespace
{
// The status an oversized or unframed request gets, or 0 when the request
// at the start of `bytes` (its beginning, at least) may be read.
int refusalOfRequest(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return bytes.size() > studioMaxHeaderBytes ? 431 : 0;
    if (end > studioMaxHeaderBytes)
        return 431;
    for (const QByteArray& line : bytes.left(end).split('\n'))
    {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding")
            return 411; // a body must tell its length, which must be within the limit
        bool number = false;
        if (name == "content-length" && (value.toLongLong(&number) > studioMaxBodyBytes || !number))
            return 413;
    }
    return 0;
}

void guard(QTcpSocket& socket)
{
    if (socket.property("refused").toBool())
    {
        socket.readAll(); // nothing more of it is read
        return;
    }
    const int status = refusalOfRequest(socket.peek(studioMaxHeaderBytes + 4 + 1));
    if (status == 0)
        return;
    socket.setProperty("refused", true);
    socket.readAll();
    const QString message =
        status == 431 ? QStringLiteral("The request's headers are longer than %1 bytes.").arg(studioMaxHeaderBytes)
        : status == 411
            ? QStringLiteral("A request body must give its length (Content-Length).")
            : QStringLiteral("The request's body is longer than %1 bytes.").arg(studioMaxBodyBytes);
    Reply reply = textReply(status, message);
    reply.headers.emplaceBack("Connection", "close");
    writeReply(socket, reply, false);
    socket.disconnectFromHost();
}
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor))
    {
        delete socket;
        return;
    }
    // Connected before the HTTP server connects its own reader, so called first.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { guard(*socket); });
    addPendingConnection(socket);
}
