// Compositions for the studio, each run by the program's own executable with
// the arguments of the command line in a fresh temporary folder, whose files
// are read back and which is then removed: the bytes are the command line's,
// and a crash or a hang of one composition cannot take the server down. A
// fixed number of worker threads take them from a queue of bounded length;
// a composition that runs past the time limit is killed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The files of one piece: piece.mid, piece.mxl and piece.ogg of its run.
struct PieceFiles
{
    QByteArray midi;
    QByteArray score;
    QByteArray audio;
};

// Either the files or why there are none (a message for the page).
struct Composition
{
    std::shared_ptr<const PieceFiles> files;
    QString error;
    bool timedOut = false;
};

struct CompositionLimits
{
    int workers = 2;  // compositions at once
    int waiting = 16; // compositions waiting for a worker, beyond those
    std::chrono::milliseconds timeLimit{600000}; // 1000 bars with their sound take a few minutes
};

class CompositionQueue
{
public:
    using Done = std::function<void(Composition)>; // called on a worker thread

    CompositionQueue(QString program, CompositionLimits limits);
    ~CompositionQueue(); // finishes every composition taken, then stops the workers

    // Queues a run of `program` with `arguments`; false, and `done` never
    // called, when the queue is full.
    bool submit(QStringList arguments, Done done);

private:
    struct Job
    {
        QStringList arguments;
        Done done;
    };
    void work();
    Composition compose(const QStringList& arguments) const;

    const QString program;
    const CompositionLimits limits;
    std::mutex lock;
    std::condition_variable jobsChanged;
    std::deque<Job> jobs;
    int busy = 0; // jobs taken by a worker and not yet done
    bool stopping = false;
    std::vector<std::thread> workers;
};
