// The address --serve is given, [ADDRESS:]PORT: the loopback's when no
// address is named, so that the studio is reached from elsewhere only when
// asked for.
#pragma once

#include <optional>

#include <QHostAddress>
#include <QString>

struct ListenAddress
{
    QHostAddress address;
    quint16 port;
};

// "8765", "127.0.0.1:8765", "0.0.0.0:8080", "[::1]:8765", "localhost:8765";
// port 0 takes a free one. Nothing for anything else, with the reason.
std::optional<ListenAddress> readListenAddress(const QString& text, QString& error);
