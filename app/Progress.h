// How far a long run is, on standard error and only when that is a
// terminal: "Composing: 12 of 60, 0:15 left", redrawn in place at most four
// times a second and wiped at the end, so that nothing of it stays in a log.
#pragma once

#include <chrono>

struct Progress
{
    int total = 0; // 0: nothing is shown
    std::chrono::steady_clock::time_point start, shown;
};

// A progress over `total` steps; none when `total` is 0 or standard error is
// not a terminal.
Progress startProgress(int total);

// `done` steps of the total are done.
void tellProgress(Progress& progress, int done);

// Wipes the line.
void endProgress(const Progress& progress);
