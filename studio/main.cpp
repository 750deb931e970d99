// palimora-studio PROGRAM [ADDRESS:]PORT [-q] [--time-limit SECONDS]
//                 [--workers N] [--waiting N] [--per-client N]
//
// The studio that `palimora --serve` starts: a web page that composes with
// PROGRAM, the palimora executable, and shows, plays and offers the pieces.
// SIGINT and SIGTERM stop it once the requests it has taken are answered.
// The limits' options are for tests and for running it by hand; `palimora
// --serve` passes none of them.

#include <algorithm>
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

constexpr char usage[] = "usage: palimora-studio PROGRAM [ADDRESS:]PORT [-q] [--time-limit SECONDS] [--workers N] "
                         "[--waiting N] [--per-client N] (started by palimora --serve)\n";

// The options after the address, into `options`; false on one not known or
// a number out of its range.
bool readLimits(const QStringList& words, StudioOptions& options)
{
    struct Limit
    {
        const char16_t* name;
        int least;
        int most;
    };
    // The time limit is waited for in milliseconds, in an int: a day at most.
    constexpr Limit limits[] = {
        {u"--time-limit", 1, 86400}, {u"--workers", 1, 256}, {u"--waiting", 0, 1 << 20}, {u"--per-client", 1, 1 << 20}};
    for (qsizetype k = 0; k < words.size(); ++k)
    {
        if (words[k] == u"-q")
        {
            options.quiet = true;
            continue;
        }
        const auto limit = std::find_if(std::begin(limits), std::end(limits),
                                        [&](const Limit& each) { return words[k] == each.name; });
        bool number = false;
        const int value = k + 1 < words.size() ? words[k + 1].toInt(&number) : 0;
        if (limit == std::end(limits) || !number || value < limit->least || value > limit->most)
            return false;
        if (limit == &limits[0])
            options.limits.timeLimit = std::chrono::seconds(value);
        else if (limit == &limits[1])
            options.limits.workers = value;
        else if (limit == &limits[2])
            options.limits.waiting = value;
        else
            options.perClient = value;
        ++k;
    }
    return true;
}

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
    StudioOptions options;
    options.limits.workers = std::max(1, QThread::idealThreadCount());
    if (arguments.size() < 3 || !readLimits(arguments.mid(3), options))
    {
        std::fprintf(stderr, "%s", usage);
        return 255;
    }
    QString error;
    const std::optional<ListenAddress> listen = readListenAddress(arguments[2], error);
    if (!listen)
    {
        std::fprintf(stderr, "Error: %s!\n", qPrintable(error));
        return 255;
    }
    options.address = listen->address;
    options.port = listen->port;
    options.program = arguments[1];
    std::optional<StyleMenu> styles = readStyleMenu(options.program, error);
    if (!styles)
    {
        std::fprintf(stderr, "Error: the studio cannot read the styles: %s!\n", qPrintable(error));
        return 255;
    }
    options.styles = std::move(*styles);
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
