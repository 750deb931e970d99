// The musical clock every stage counts in: MIDI ticks, 960 to the quarter
// note, for the template, the learned Patterns, the output file and the
// score alike; the two-beat segment the template is cut into and the walk
// plays one Pattern over; the 4/4 bar of two segments; and a change of tempo.
#pragma once

#include <cstdint>

inline constexpr int quarterTicks = 960;
inline constexpr int segmentTicks = 2 * quarterTicks;
inline constexpr int barTicks = 2 * segmentTicks;

// A tempo that holds from `tick` on, such as a step of an ending's ritardando.
struct TempoChange
{
    std::int64_t tick = 0;
    int microsecondsPerQuarter = 0;
};
