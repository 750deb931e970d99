/*
 * Formats HTTP/1.1 answers by hand. reasonPhrase supplies the status line's text and textReply
 * wraps a message as UTF-8 text. writeReply writes the status line, the fixed headers, the reply's
 * own headers and then the body.
 */
#include "HttpReplies.h"

#include <QString>
#include <QTcpSocket>

QByteArray reasonPhrase(int status)
{
    switch (status)
    {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A status not listed here, such as 302, still gets a status line, with this phrase.
    default: return "Unknown";
    }
}

Reply textReply(int status, const QString& message)
{
    return {status, "text/plain; charset=utf-8", message.toUtf8() + '\n', {}};
}

void writeReply(QTcpSocket& socket, const Reply& reply, bool headOnly)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.type + "\r\n";
    // The length is always the body's, even when headOnly skips writing the body, so a HEAD answer
    // announces what a GET would send.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // The page and what it loads come from this server alone (the engraver's
    // drawings bring their styles and font inline); nothing is framed.
    head += "X-Content-Type-Options: nosniff\r\n"
            "X-Frame-Options: DENY\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "Content-Security-Policy: default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data: blob:; media-src 'self' blob:; "
            "frame-ancestors 'none'\r\n";
    // Extra headers are written after the fixed ones, in list order.
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket.write(head);
    if (!headOnly)
        socket.write(reply.body);
}
