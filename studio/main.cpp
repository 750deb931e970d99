// palimora-studio PROGRAM [ADDRESS:]PORT [-q]
//
// The studio that `palimora --serve` starts: a web page that composes with
// PROGRAM, the palimora executable, and shows, plays and offers the pieces.
// SIGINT and SIGTERM stop it once the requests it has taken are answered.

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <unistd.h>

#include "ListenAddress.h"
#include "StudioServer.h"

namespace
{
int signalPipe[2] = {-1, -1};

void tellSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM become a readable pipe, seen by the event loop.
bool catchStopSignals()
{
    if (::pipe(signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = tellSignal;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}
}

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN); // a client gone is seen by its socket
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3 || arguments.size() > 4 || (arguments.size() == 4 && arguments[3] != u"-q"))
    {
        std::fprintf(stderr, "usage: palimora-studio PROGRAM [ADDRESS:]PORT [-q] (started by palimora --serve)\n");
        return 255;
    }
    QString error;
    const std::optional<ListenAddress> listen = readListenAddress(arguments[2], error);
    if (!listen)
    {
        std::fprintf(stderr, "Error: %s!\n", qPrintable(error));
        return 255;
    }
    StudioOptions options;
    options.address = listen->address;
    options.port = listen->port;
    options.quiet = arguments.size() == 4;
    options.program = arguments[1];
    options.limits.workers = std::max(1, QThread::idealThreadCount());
    StudioServer server(options);
    if (!catchStopSignals() || !server.start(error))
    {
        std::fprintf(stderr, "Error: the studio cannot listen on %s: %s!\n", qPrintable(arguments[2]),
                     qPrintable(error));
        return 255;
    }
    QSocketNotifier stopSignal(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopSignal, &QSocketNotifier::activated, &server, [&] {
        stopSignal.setEnabled(false);
        std::printf("Stopping: finishing the requests taken...\n");
        std::fflush(stdout);
        server.stop();
    });
    QObject::connect(&server, &StudioServer::stopped, &application, &QCoreApplication::quit);
    std::printf("Palimora studio: open %s/ in a browser (Ctrl+C stops it)\n", qPrintable(server.origin()));
    std::fflush(stdout);
    return application.exec();
}
