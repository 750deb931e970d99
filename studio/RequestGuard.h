// Connections whose requests are looked at before Qt's HTTP parser reads
// them, so that an oversized request is refused before it is buffered: the
// header block and a declared body each have a limit.
#pragma once

#include <QTcpServer>

inline constexpr qint64 studioMaxHeaderBytes = 16 * 1024;
inline constexpr qint64 studioMaxBodyBytes = 4 * 1024;

class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};
