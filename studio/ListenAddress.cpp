/*
 * Splits [ADDRESS:]PORT at its last colon and checks the port, then reads the address, falling
 * back to loopback when none is named.
 */
#include "ListenAddress.h"

std::optional<ListenAddress> readListenAddress(const QString& text, QString& error)
{
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString portText = text.mid(colon + 1);
    bool number = false;
    const uint port = portText.toUInt(&number);
    if (!number || port > 65535 || portText.isEmpty() || !portText.front().isDigit())
    {
        error = QStringLiteral("--serve takes [ADDRESS:]PORT, a port from 0 to 65535, not \"%1\"").arg(text);
        return std::nullopt;
    }
    // Brackets are stripped only as a pair, so "[::1]:8765" yields the host ::1.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    QHostAddress address(QHostAddress::LocalHost);
    if (host == u"localhost")
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!host.isEmpty() && !address.setAddress(host))
    {
        error = QStringLiteral("--serve takes a numeric address or localhost, not \"%1\"").arg(host);
        return std::nullopt;
    }
    return ListenAddress{address, static_cast<quint16>(port)};
}
