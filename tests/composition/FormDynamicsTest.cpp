// How a song form's phrase is shaped: a segment's notes moved by the shift
// and spread wider around their mean, pedal events and silent notes left as
// they are; the phrase's arc pulling its segments toward a swell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "FormDynamics.h"

namespace
{
PlayedEvents segmentOf(const std::vector<int>& velocities)
{
    PlayedEvents events;
    for (const int velocity : velocities)
        events.push_back({0.0, 480.0, 60, velocity});
    return events;
}

std::vector<int> velocitiesOf(const PlayedEvents& events)
{
    std::vector<int> out;
    for (const PlayedEvent& event : events)
        out.push_back(event.velocity);
    return out;
}
}

TEST(FormDynamics, ShapingSpreadsAccentsAroundTheMeanAndMovesThemByTheShift)
{
    struct Case
    {
        const char* name;
        std::vector<int> velocities;
        int shift;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"even notes only move", {60, 60, 60}, 5, {65, 65, 65}},
        {"an accent stands out further", {50, 70}, 0, {43, 77}},
        {"spread and shift together", {50, 70}, -10, {33, 67}},
        {"kept inside the velocity range", {10, 120}, 0, {1, 127}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velocitiesOf(shaped(segmentOf(c.velocities), c.shift)), c.expected) << c.name;
}

TEST(FormDynamics, PedalEventsAndNoteEndsKeepTheirValues)
{
    PlayedEvents events = segmentOf({50, 70});
    events.push_back({0.0, 0.0, pedalMarker, 127});
    events.push_back({10.0, 10.0, 62, 0});
    const PlayedEvents moved = shaped(events, 4);
    EXPECT_EQ(velocitiesOf(moved), (std::vector<int>{47, 81, 127, 0}));
}

TEST(FormDynamics, TheArcSwellsTowardThePhrasesMiddleAroundItsMean)
{
    // eight equally loud segments: the middle ones are pulled up, the ends
    // down, and the phrase's mean level stays
    const std::vector<PlayedEvents> phrase(8, segmentOf({60, 60}));
    const std::vector<int> shifts = arcShifts(phrase);
    ASSERT_EQ(shifts.size(), 8u);
    EXPECT_LT(shifts.front(), 0);
    EXPECT_LT(shifts.back(), 0);
    EXPECT_GT(shifts[3], 0);
    EXPECT_GT(shifts[4], 0);
    int sum = 0;
    for (const int shift : shifts)
        sum += shift;
    EXPECT_LE(std::abs(sum), 2);
    EXPECT_EQ(arcShifts({segmentOf({}), segmentOf({})}), (std::vector<int>{0, 0}));
}
