// The studio's HTTP server: the page and what it loads, compiled in; pieces
// composed from the settings of a request, as the command line would make
// them; and the guards around them (the Host header, the origin of a post,
// the limits: a full queue answers 503, a client that already has its share
// of it composing or waiting 429). Answers are written on the event loop's thread; compositions
// run on the queue's workers.
#pragma once

#include <list>
#include <map>
#include <memory>

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>

#include "CompositionQueue.h"
#include "HttpReplies.h"
#include "PieceSettings.h"

struct StudioOptions
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8765; // 0: a free port
    bool quiet = false;  // no access lines
    QString program;     // the composer's executable
    StyleMenu styles;    // what the program composes in
    CompositionLimits limits;
    int perClient = 4;   // compositions one client address may have composing or waiting
};

class StudioServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit StudioServer(StudioOptions options, QObject* parent = nullptr);

    // Listens; false, with the reason, when the address cannot be taken.
    bool start(QString& error);
    QString origin() const; // "http://127.0.0.1:8765"

    // Takes no new connection, and emits stopped() once every request taken
    // has been answered.
    void stop();

signals:
    void stopped();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    // A request that waits for its piece.
    struct Waiter
    {
        QPointer<QTcpSocket> socket;
        QString kind; // "mid", "mxl", "ogg", "musicxml" or "compose"
        bool headOnly;
        QByteArray line; // for the access line
        QElapsedTimer clock;
    };

    std::optional<Reply> refusal(const QHttpServerRequest& request) const;
    void answer(QTcpSocket& socket, const Reply& reply, bool headOnly, const QByteArray& line,
                const QElapsedTimer& clock);
    // A piece being composed, for whom, and who waits for it.
    struct Pending
    {
        QString client; // the address that asked first, whose share it takes
        std::vector<Waiter> waiters;
    };

    void askForPiece(const PieceSettings& settings, Waiter waiter);
    void pieceComposed(const QString& query, const Composition& composition);
    void remember(const QString& query, std::shared_ptr<const PieceFiles> files);
    void stopWhenDone();

    StudioOptions options;
    quint16 port = 0;
    QSet<QByteArray> ownHosts; // the Host headers that name this server
    std::unique_ptr<CompositionQueue> queue;
    std::map<QString, Pending> waiting;                          // by the piece's query
    std::map<QString, int> clientShares;                         // pieces pending, by client address
    std::list<std::pair<QString, std::shared_ptr<const PieceFiles>>> recent; // the latest first
    qint64 recentBytes = 0;
    bool stopping = false;
};
