/*
 * Serves the page's compiled-in files, the style menu and pieces, and passes every request through
 * refusal() before routing it. A piece is keyed by its settings' query string. A cached one is
 * answered at once, and one already composing gains another waiter. Otherwise the client's share
 * is checked and the piece is submitted to the CompositionQueue. The queue's callback is posted
 * back to this object's thread. There pieceComposed answers every waiter, caches the files in the
 * byte-limited recent list and lets a pending stop finish.
 */
#include "StudioServer.h"

#include <cstdio>

#include <QFile>
#include <QHttpServerRequest>
#include <QNetworkInterface>
#include <QTcpServer>

#include "RequestGuard.h"
#include "PieceReplies.h"

namespace
{
// What the recent pieces may hold at most: a page asks for a piece's score
// and then its sound, and a person goes back to one they liked.
constexpr qint64 recentBytesLimit = 64 * 1024 * 1024;

// The files the page loads, by the only paths that name them.
struct PageFile
{
    const char* path;
    const char* resource;
    const char* type;
};
// Paths are matched exactly, never by prefix; ":/" names are Qt resources compiled into the
// program.
constexpr PageFile pageFiles[] = {
    {"/", ":/studio/index.html", "text/html; charset=utf-8"},
    {"/studio.js", ":/studio/studio.js", "text/javascript; charset=utf-8"},
    {"/studio.css", ":/studio/studio.css", "text/css; charset=utf-8"},
    {"/verovio-toolkit-wasm.js", ":/studio/verovio-toolkit-wasm.js", "text/javascript; charset=utf-8"},
};

// The kinds of a piece's files, by path.
struct PieceKind
{
    const char* path;
    const char* kind;
};
// The kind found here is what pieceReply is later asked for.
constexpr PieceKind pieceKinds[] = {
    {"/piece.mid", "mid"}, {"/piece.mxl", "mxl"}, {"/piece.ogg", "ogg"}, {"/piece.musicxml", "musicxml"},
};

// Header names are compared case-insensitively and the first match wins; an absent header gives an
// empty array.
QByteArray headerOf(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray hostAndPort(const QHostAddress& address, quint16 port)
{
    const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol
                                ? '[' + address.toString().toLatin1() + ']'
                                : address.toString().toLatin1();
    return host + ':' + QByteArray::number(port);
}

// Used only in the access line; methods other than these three are logged as OTHER.
QByteArray methodName(const QHttpServerRequest& request)
{
    switch (request.method())
    {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Post: return "POST";
    default: return "OTHER";
    }
}
}

// `queue` reads the member `options`, which is declared before it and so already holds the moved
// values.
StudioServer::StudioServer(StudioOptions options_, QObject* parent)
    : QAbstractHttpServer(parent), options(std::move(options_)),
      queue(std::make_unique<CompositionQueue>(options.program, options.limits))
{
}

bool StudioServer::start(QString& error)
{
    // The listener is a child of this server; when it cannot listen, it is deleted here.
    auto* listener = new GuardedTcpServer(this);
    if (!listener->listen(options.address, options.port))
    {
        error = listener->errorString();
        delete listener;
        return false;
    }
    // The port is read back from the listener, so a requested port of 0 becomes the free port that
    // was chosen.
    port = listener->serverPort();
    bind(listener);
    // The names a browser may use for this server: its address, and the
    // loopback's names when it listens there or everywhere.
    QList<QHostAddress> addresses{options.address};
    if (options.address.isLoopback() || options.address == QHostAddress::Any ||
        options.address == QHostAddress::AnyIPv6 || options.address == QHostAddress::AnyIPv4)
    {
        ownHosts.insert("localhost:" + QByteArray::number(port));
        addresses << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
    }
    // Any matches both the IPv4 and the IPv6 wildcard under TolerantConversion; a browser on
    // another machine then names one of the interfaces' addresses.
    if (!options.address.isLoopback() && options.address.isEqual(QHostAddress::Any, QHostAddress::TolerantConversion))
        addresses << QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses)
        ownHosts.insert(hostAndPort(address, port));
    return true;
}

QString StudioServer::origin() const
{
    const QHostAddress shown = options.address.isLoopback() || options.address == QHostAddress::Any ||
                                       options.address == QHostAddress::AnyIPv4 ||
                                       options.address == QHostAddress::AnyIPv6
                                   ? QHostAddress(QHostAddress::LocalHost)
                                   : options.address;
    return QStringLiteral("http://") + QString::fromLatin1(hostAndPort(shown, port));
}

std::optional<Reply> StudioServer::refusal(const QHttpServerRequest& request) const
{
    // A page of another site that a name of its own leads to this address
    // (DNS rebinding) sends that name.
    if (!ownHosts.contains(headerOf(request, "Host").toLower()))
        return textReply(403, QStringLiteral("This server answers only requests addressed to %1.").arg(origin()));
    const QString path = request.url().path(QUrl::FullyDecoded);
    // The path is checked both decoded and encoded, so ".." is refused whether it is written
    // plainly or percent-encoded.
    if (path.contains(u"..") || request.url().path(QUrl::FullyEncoded).contains(u".."))
        return textReply(400, QStringLiteral("A path may not hold \"..\"."));
    if (request.method() == QHttpServerRequest::Method::Post)
    {
        const QByteArray origin = headerOf(request, "Origin");
        const QByteArray site = headerOf(request, "Sec-Fetch-Site");
        if ((!origin.isEmpty() && !(origin.startsWith("http://") && ownHosts.contains(origin.mid(7).toLower()))) ||
            (!site.isEmpty() && site != "same-origin" && site != "none"))
            return textReply(403, QStringLiteral("Posts from other sites are refused."));
    }
    // The parsed body is held to studioMaxBodyBytes (4096).
    if (request.body().size() > studioMaxBodyBytes)
        return textReply(413, QStringLiteral("The request's body is longer than %1 bytes.").arg(studioMaxBodyBytes));
    return std::nullopt;
}

bool StudioServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QElapsedTimer clock;
    clock.start();
    // The request line holds only the path and query, without scheme or host.
    const QByteArray line = methodName(request) + ' ' + request.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toLatin1();
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    // `head` makes every answer write its headers without a body.
    const bool reading = head || request.method() == QHttpServerRequest::Method::Get;
    // Refusals come before routing, so even a 404 is given only to a request addressed to this
    // server.
    if (const std::optional<Reply> refused = refusal(request))
    {
        answer(*socket, *refused, head, line, clock);
        return true;
    }
    const QString path = request.url().path();

    for (const PageFile& file : pageFiles)
        if (path == QLatin1String(file.path))
        {
            QFile resource(QString::fromLatin1(file.resource));
            if (!reading)
                answer(*socket, textReply(405, QStringLiteral("Only GET and HEAD are answered here.")), head, line,
                       clock);
            else if (!resource.open(QIODevice::ReadOnly))
                answer(*socket, textReply(500, QStringLiteral("The page is missing from this build.")), head, line,
                       clock);
            else
                answer(*socket, {200, file.type, resource.readAll(), {{"Cache-Control", "no-cache"}}}, head, line,
                       clock);
            return true;
        }

    if (path == u"/styles.json")
    {
        answer(*socket,
               reading ? Reply{200, "application/json", styleMenuJson(options.styles), {{"Cache-Control", "no-cache"}}}
                       : textReply(405, QStringLiteral("Only GET and HEAD are answered here.")),
               head, line, clock);
        return true;
    }

    const bool compose = path == u"/compose";
    QString kind = compose ? QStringLiteral("compose") : QString();
    for (const PieceKind& piece : pieceKinds)
        if (path == QLatin1String(piece.path))
            kind = QString::fromLatin1(piece.kind);
    // An empty kind means the path names nothing; the path is cut to 80 characters in the reply.
    if (kind.isEmpty())
    {
        answer(*socket, textReply(404, QStringLiteral("There is nothing at %1.").arg(path.left(80))), head, line,
               clock);
        return true;
    }
    // /compose takes only POST; the piece files take only GET and HEAD.
    if (compose ? request.method() != QHttpServerRequest::Method::Post : !reading)
    {
        answer(*socket, textReply(405, compose ? QStringLiteral("A piece is composed by a POST.")
                                               : QStringLiteral("Only GET and HEAD are answered here.")),
               head, line, clock);
        return true;
    }
    // A compose request reads its settings from the form-encoded body, and a file request from its
    // URL query; the same reader validates both.
    const QUrlQuery query = compose ? QUrlQuery(QString::fromUtf8(request.body())) : request.query();
    const SettingsReading asked = readPieceSettings(query, options.styles);
    if (!asked.settings)
    {
        answer(*socket, textReply(400, asked.error), head, line, clock);
        return true;
    }
    // The answer may come much later, which is why the waiter keeps the socket as a QPointer.
    askForPiece(*asked.settings, {socket, kind, head, line, clock});
    return true;
}

void StudioServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
}

void StudioServer::answer(QTcpSocket& socket, const Reply& reply, bool headOnly, const QByteArray& line,
                          const QElapsedTimer& clock)
{
    writeReply(socket, reply, headOnly);
    if (!options.quiet)
    {
        // Example line: peer, quoted request line, status, body bytes, and 1534 ms shown as "1.534
        // s". The body size is logged even for HEAD.
        std::printf("%s \"%s\" %d %lld %.3f s\n", qPrintable(socket.peerAddress().toString()), line.constData(),
                    reply.status, static_cast<long long>(reply.body.size()),
                    static_cast<double>(clock.elapsed()) / 1000.0);
        std::fflush(stdout);
    }
}

void StudioServer::askForPiece(const PieceSettings& settings, Waiter waiter)
{
    const QString query = pieceQuery(settings);
    // Linear search of the cache. A hit is moved to the front, so remember() evicts the least
    // recently used piece first.
    for (auto piece = recent.begin(); piece != recent.end(); ++piece)
        if (piece->first == query)
        {
            recent.splice(recent.begin(), recent, piece);
            answer(*waiter.socket, pieceReply(settings, waiter.kind, *piece->second), waiter.headOnly, waiter.line,
                   waiter.clock);
            return;
        }
    // The same query already composing gets another waiter, and it takes no share or queue slot.
    if (const auto asked = waiting.find(query); asked != waiting.end())
    {
        asked->second.waiters.push_back(std::move(waiter));
        return;
    }
    // One client may not take the whole queue: the others keep their turn.
    const QString client = waiter.socket->peerAddress().toString();
    // A share counts distinct queries pending for an address. With perClient 4, a fifth distinct
    // query from that address gets a 429.
    if (clientShares[client] >= options.perClient)
    {
        Reply tooMany = textReply(429, QStringLiteral("You have %1 pieces composing or waiting already, as many as one "
                                                      "client may: try again once one is done.")
                                           .arg(options.perClient));
        tooMany.headers.emplaceBack("Retry-After", "10");
        answer(*waiter.socket, tooMany, waiter.headOnly, waiter.line, waiter.clock);
        return;
    }
    // The callback runs on a queue worker. The queued invocation moves pieceComposed onto this
    // object's thread, so `waiting`, `recent` and `clientShares` are touched only there.
    const bool taken = queue->submit(pieceArguments(settings), [this, query](Composition composition) {
        QMetaObject::invokeMethod(
            this, [this, query, composition] { pieceComposed(query, composition); }, Qt::QueuedConnection);
    });
    // A full queue answers 503, and no share is counted for it.
    if (!taken)
    {
        Reply busy = textReply(503, QStringLiteral("The studio is composing as many pieces as it can take: try "
                                                   "again in a moment."));
        busy.headers.emplaceBack("Retry-After", "5");
        answer(*waiter.socket, busy, waiter.headOnly, waiter.line, waiter.clock);
        return;
    }
    ++clientShares[client];
    // The entry is created before control returns to the event loop, so the queued pieceComposed
    // always finds it.
    Pending& pending = waiting[query];
    pending.client = client;
    pending.waiters.push_back(std::move(waiter));
}

void StudioServer::pieceComposed(const QString& query, const Composition& composition)
{
    const auto done = waiting.find(query);
    // The waiters are moved out and the entry erased before anyone is answered, so stopWhenDone
    // sees an empty map once this was the last piece.
    const std::vector<Waiter> waiters = std::move(done->second.waiters);
    // A count reaching zero is erased, so the map holds only addresses with pieces pending.
    if (const auto share = clientShares.find(done->second.client); share != clientShares.end() && --share->second <= 0)
        clientShares.erase(share);
    waiting.erase(done);
    // The settings are read again from the query; default settings are used if they no longer
    // read.
    const PieceSettings settings =
        readPieceSettings(QUrlQuery(query), options.styles).settings.value_or(PieceSettings{});
    // Failures are not cached, so the next request composes again.
    if (composition.files)
        remember(query, composition.files);
    for (const Waiter& waiter : waiters)
    {
        if (!waiter.socket)
            continue; // the client has gone
        const Reply reply = composition.files ? pieceReply(settings, waiter.kind, *composition.files)
                                              : textReply(composition.timedOut ? 503 : 500, composition.error);
        answer(*waiter.socket, reply, waiter.headOnly, waiter.line, waiter.clock);
    }
    // This may complete a stop that was waiting for this piece.
    stopWhenDone();
}

void StudioServer::remember(const QString& query, std::shared_ptr<const PieceFiles> files)
{
    const qint64 bytes = files->midi.size() + files->score.size() + files->audio.size();
    // A piece larger than the 64 MiB limit on its own is never cached.
    if (bytes > recentBytesLimit)
        return;
    recent.emplace_front(query, std::move(files));
    recentBytes += bytes;
    // The oldest entries are dropped until the total fits: 60 MiB cached plus 10 MiB new gives 70
    // MiB, and the oldest goes first. The new entry fits alone, so it is never the one popped.
    while (recentBytes > recentBytesLimit)
    {
        const PieceFiles& last = *recent.back().second;
        recentBytes -= last.midi.size() + last.score.size() + last.audio.size();
        recent.pop_back();
    }
}

// Closing the listeners refuses new connections, while the pieces already pending are still
// composed and answered.
void StudioServer::stop()
{
    stopping = true;
    for (QTcpServer* listener : servers())
        listener->close();
    stopWhenDone();
}

void StudioServer::stopWhenDone()
{
    // While any piece is pending, this returns; pieceComposed calls it again after each piece.
    if (!stopping || !waiting.empty())
        return;
    // What was answered reaches its clients before the program ends.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0 &&
               socket->waitForBytesWritten(5000))
            ;
    emit stopped();
}
