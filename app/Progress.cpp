/*
 * Draws a progress line on a terminal's standard error. startProgress sets a total only for a
 * terminal, tellProgress redraws at most every 250 ms with a linear estimate, and endProgress
 * erases the line.
 */
#include "Progress.h"

#include <cstdio>

#include <unistd.h>

Progress startProgress(int total)
{
    Progress progress;
    if (total > 0 && ::isatty(STDERR_FILENO) == 1)
        progress.total = total;
    progress.start = progress.shown = std::chrono::steady_clock::now();
    return progress;
}

void tellProgress(Progress& progress, int done)
{
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    // This skips done of 0, which would divide by zero, and the last step, which endProgress wipes
    // anyway.
    if (progress.total == 0 || now - progress.shown < milliseconds(250) || done >= progress.total)
        return;
    progress.shown = now;
    // With 12 of 60 done in 3 s, that is 0.25 s per step times 48 steps left, which prints "0:12
    // left".
    const double perStep = duration<double>(now - progress.start).count() / done;
    const long left = static_cast<long>(perStep * (progress.total - done) + 0.5);
    std::fprintf(stderr, "\rComposing: %d of %d, %ld:%02ld left ", done, progress.total, left / 60, left % 60);
    std::fflush(stderr);
}

void endProgress(const Progress& progress)
{
    // If shown still equals start, nothing was drawn, so nothing is wiped.
    if (progress.total == 0 || progress.shown == progress.start)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}
