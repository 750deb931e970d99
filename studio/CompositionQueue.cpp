/*
 * Runs compositions as child processes on a fixed pool of threads. submit appends a job under the
 * mutex and wakes one worker. work takes jobs from the front, and compose runs each one in its own
 * temporary folder. The job's callback then gets the result after the lock is released. One mutex
 * guards the queue, the busy count and the stopping flag together.
 */
#include "CompositionQueue.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

CompositionQueue::CompositionQueue(QString program_, CompositionLimits limits_)
    : program(std::move(program_)), limits(limits_)
{
    // Threads start in the body, after every member they use is built. Each thread runs work()
    // until the queue is stopping and empty.
    for (int i = 0; i < limits.workers; ++i)
        workers.emplace_back([this] { work(); });
}

CompositionQueue::~CompositionQueue()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    jobsChanged.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

bool CompositionQueue::submit(QStringList arguments, Done done)
{
    {
        std::lock_guard guard(lock);
        // One composing a worker, and up to `waiting` more.
        if (stopping || static_cast<int>(jobs.size()) + busy >= limits.workers + limits.waiting)
            return false;
        jobs.push_back({std::move(arguments), std::move(done)});
    }
    jobsChanged.notify_one();
    return true;
}

void CompositionQueue::work()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock guard(lock);
            jobsChanged.wait(guard, [this] { return stopping || !jobs.empty(); });
            // Stopping does not end a worker while jobs remain, so jobs queued before destruction
            // are still composed.
            if (jobs.empty()) // stopping, and every job taken is done
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
            ++busy;
        }
        Composition composition = compose(job.arguments);
        {
            std::lock_guard guard(lock);
            // The slot is freed before the callback runs, and the callback runs without the lock
            // held. So the callback may submit again without deadlocking on the non-recursive
            // mutex.
            --busy;
        }
        job.done(std::move(composition));
    }
}

Composition CompositionQueue::compose(const QStringList& arguments) const
{
    QTemporaryDir folder; // removed with everything in it when this returns
    if (!folder.isValid())
        return {nullptr, QStringLiteral("The server cannot make a temporary folder: %1.").arg(folder.errorString())};
    QProcess run;
    run.setWorkingDirectory(folder.path());
    run.setProgram(program);
    run.setArguments(arguments);
    run.setStandardInputFile(QProcess::nullDevice());
    run.setProcessChannelMode(QProcess::MergedChannels); // a few lines, and the error among them
    run.start();
    if (!run.waitForStarted())
        return {nullptr, QStringLiteral("The composer cannot be started: %1.").arg(run.errorString())};
    // The limit is in milliseconds. When it runs out, the process is killed and waited for before
    // the temporary folder is removed on return, and the result is marked timedOut.
    if (!run.waitForFinished(static_cast<int>(limits.timeLimit.count())))
    {
        run.kill();
        run.waitForFinished();
        return {nullptr,
                QStringLiteral("The piece took longer than %1 seconds to compose: try fewer bars.")
                    .arg(limits.timeLimit.count() / 1000),
                true};
    }
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
    {
        QStringList errors;
        // Only lines starting with the two error prefixes are kept. They are joined with spaces
        // and cut to 400 characters, so the page gets a one-line reason.
        for (const QString& line : QString::fromLocal8Bit(run.readAll()).split(u'\n'))
            if (line.startsWith(u"Error: ") || line.startsWith(u"palimora: "))
                errors << line;
        const QString said = errors.join(u' ').left(400);
        return {nullptr, said.isEmpty() ? QStringLiteral("The piece could not be composed.")
                                        : QStringLiteral("The piece could not be composed: %1").arg(said)};
    }
    auto files = std::make_shared<PieceFiles>();
    files->midi = contentOf(folder.filePath(QStringLiteral("piece.mid")));
    files->score = contentOf(folder.filePath(QStringLiteral("piece.mxl")));
    files->audio = contentOf(folder.filePath(QStringLiteral("piece.ogg")));
    return {std::move(files), {}};
}
