/*
 * Draws one piece's audio progress on standard error. startAudioProgress fixes the times and
 * decides whether to draw. tellAudioProgress, called back with the line as its context, keeps
 * redraws rare and estimates the time left from the current step's pace. endAudioProgress wipes
 * whatever was drawn.
 */
#include "AudioProgressLine.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto quietStart = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(250);
}

AudioProgressLine startAudioProgress(bool wanted)
{
    AudioProgressLine line;
    line.shown = wanted && ::isatty(STDERR_FILENO) == 1;
    line.start = line.stepStart = line.drawnAt = Clock::now();
    return line;
}

void tellAudioProgress(void* context, const char* step, std::int64_t done, std::int64_t total)
{
    auto& line = *static_cast<AudioProgressLine*>(context);
    if (!line.shown)
        return;
    const Clock::time_point now = Clock::now();
    // A new step name restarts the step's clock, so the estimate uses only that step's pace.
    if (line.step != step)
    {
        line.step = step;
        line.stepStart = now;
    }
    if (now - line.start < quietStart || (line.drawn && now - line.drawnAt < redrawEvery) || done <= 0 ||
        total <= 0)
        return;
    line.drawnAt = now;
    line.drawn = true;
    done = std::min(done, total);
    const double elapsed = std::chrono::duration<double>(now - line.stepStart).count();
    // The time left is the step's time per frame so far, times the frames to go: 6 s for 300 of
    // 1000 frames gives 14 s, shown as 0:14.
    const auto left = static_cast<long>(elapsed / static_cast<double>(done) * static_cast<double>(total - done) + 0.5);
    const auto percent = static_cast<int>(100 * done / total);
    std::fprintf(stderr, "\r%s audio: %d%%, %ld:%02ld left ", step, percent, left / 60, left % 60);
    std::fflush(stderr);
}

void endAudioProgress(const AudioProgressLine& line)
{
    if (!line.drawn)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}
