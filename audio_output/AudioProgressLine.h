// How far one piece's audio is, on standard error and only when that is a
// terminal: "Rendering audio: 42%, 0:03 left", drawn once the audio has
// taken a second (a short piece shows nothing), redrawn in place at most
// four times a second and wiped at the end, so that nothing of it stays in
// a log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct AudioProgressLine
{
    bool shown = false; // false: nothing is drawn
    std::chrono::steady_clock::time_point start, stepStart, drawnAt;
    std::string step;
    bool drawn = false; // a line stands to be wiped
};

// A line for one piece's audio; drawn only when `wanted` and standard error
// is a terminal.
AudioProgressLine startAudioProgress(bool wanted);

// `done` of about `total` frames of `step` are made (AudioProgress's tell,
// the line as its context).
void tellAudioProgress(void* line, const char* step, std::int64_t done, std::int64_t total);

// Wipes the line.
void endAudioProgress(const AudioProgressLine& line);
