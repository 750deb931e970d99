#include "FormDynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double arcDepth = 12.0; // velocity steps from the arc's ends to its peak
constexpr double arcPull = 0.5; // share of the way to the arc
// How much wider a shaped segment's notes spread around their mean than as
// learned: a phrase replayed at one level and pulled toward one arc loses
// the contrast a walk through louder and softer segments had, and a pianist
// shaping a phrase leans on its accents rather than evening them.
constexpr double accentSpread = 1.7;

double arcShape(double x)
{
    return std::sin(std::numbers::pi * x);
}

// A note whose note-on carries a velocity; one of velocity 0 would be read
// as a note's end.
bool sounds(const PlayedEvent& event)
{
    return event.note != pedalMarker && event.velocity > 0;
}
}

std::vector<int> arcShifts(const std::vector<PlayedEvents>& segments)
{
    const int count = static_cast<int>(segments.size());
    std::vector<double> sum(segments.size()), notes(segments.size());
    for (int k = 0; k < count; ++k)
        for (const PlayedEvent& event : segments[k])
            if (sounds(event))
            {
                sum[k] += event.velocity;
                notes[k] += 1;
            }
    double levels = 0, shapes = 0, sounding = 0;
    for (int k = 0; k < count; ++k)
        if (notes[k] > 0)
        {
            levels += sum[k] / notes[k];
            shapes += arcShape((k + 0.5) / count);
            sounding += 1;
        }
    std::vector<int> shifts(segments.size(), 0);
    if (sounding == 0)
        return shifts;
    for (int k = 0; k < count; ++k)
        if (notes[k] > 0)
        {
            const double arc = levels / sounding + arcDepth * (arcShape((k + 0.5) / count) - shapes / sounding);
            shifts[k] = static_cast<int>(std::lround(arcPull * (arc - sum[k] / notes[k])));
        }
    return shifts;
}

PlayedEvents shaped(const PlayedEvents& events, int shift)
{
    double sum = 0, notes = 0;
    for (const PlayedEvent& event : events)
        if (sounds(event))
        {
            sum += event.velocity;
            notes += 1;
        }
    const double mean = notes > 0 ? sum / notes : 0;
    PlayedEvents moved = events;
    for (PlayedEvent& event : moved)
        if (sounds(event))
        {
            const double spread = mean + accentSpread * (event.velocity - mean);
            event.velocity = std::clamp(static_cast<int>(std::lround(spread)) + shift, 1, 127);
        }
    return moved;
}

int meanVelocity(const std::vector<PlayedEvents>& segments)
{
    double sum = 0, notes = 0;
    for (const PlayedEvents& segment : segments)
        for (const PlayedEvent& event : segment)
            if (sounds(event))
            {
                sum += event.velocity;
                notes += 1;
            }
    return notes > 0 ? static_cast<int>(std::lround(sum / notes)) : 0;
}
