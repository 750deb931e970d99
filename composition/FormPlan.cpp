/*
 * Lays a song form over a piece's bars. planForm puts the leftover bars first as an introduction,
 * then cycles phrases through the letters, links each repeat to its first hearing, and gives every
 * section a velocity shift from its place on the round's arc. formWarning rebuilds that plan to
 * say whether the piece stops partway through the form.
 */
#include "FormPlan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace
{
// Where a phrase at `x` (0 to 1) of its round stands on the round's arc.
static double roundArc(double x)
{
    return std::sin(std::numbers::pi * x * x); // the peak at about seven tenths of the round
}

int phraseBarsFor(int letters, int bars)
{
    // Long phrases only when every letter gets one; otherwise short ones, or a single phrase as
    // long as the whole piece when it is shorter than that.
    return bars >= longPhraseBars * letters ? longPhraseBars : std::min(bars, shortPhraseBars);
}
}

FormPlan planForm(std::string_view letters, int bars)
{
    FormPlan plan;
    const int count = static_cast<int>(letters.size());
    if (bars <= 0 || count == 0)
        return plan;
    plan.phraseBars = phraseBarsFor(count, bars);
    // With phrases of 4 bars, 18 bars leave 2 bars of introduction, 4 segments.
    const int introduction = bars % plan.phraseBars;
    if (introduction > 0)
        plan.sections.push_back({0, 2 * introduction, '\0', 0, 0});

    std::map<std::pair<char, int>, int> heard; // (letter, round or 0 for the theme) -> its first section
    for (int phrase = 0; phrase < bars / plan.phraseBars; ++phrase)
    {
        const char letter = letters[phrase % count];
        // The theme letter keeps round 0, so each repeat of it points back to its first hearing.
        // Over AB, phrase 3 (B, round 1) starts anew.
        const int round = letter == letters.front() ? 0 : phrase / count;
        const int index = static_cast<int>(plan.sections.size());
        const int first = heard.try_emplace({letter, round}, index).first->second;
        plan.sections.push_back({2 * (introduction + phrase * plan.phraseBars), 2 * plan.phraseBars, letter, first, 0});
        const int place = phrase % count;
        const bool last = phrase + 1 == bars / plan.phraseBars;
        if (place + 1 < count && !last)
        {
            const char next = letters[place + 1];
            // Marked only when the next phrase in the round repeats this letter, never at a
            // round's end or the piece's end.
            plan.sections.back().opens = next == letter;
        }
    }

    // Each round of the form swells and relaxes; the arc is centred on the
    // sections' mean so that the piece's level stays.
    std::vector<double> heights;
    for (const FormSection& section : plan.sections)
    {
        const int phrase = (section.firstSegment / 2 - introduction) / plan.phraseBars;
        // The introduction sits at 0; over AB the phrases stand at sin(pi/16) ≈ 0.20 and
        // sin(9pi/16) ≈ 0.98.
        heights.push_back(section.letter == '\0' ? 0.0 : roundArc(((phrase % count) + 0.5) / count));
    }
    double mean = 0;
    for (const double height : heights)
        mean += height / static_cast<double>(heights.size());
    for (std::size_t s = 0; s < heights.size(); ++s)
        plan.sections[s].velocityShift = static_cast<int>(std::lround(roundDepth * (heights[s] - mean)));
    return plan;
}

std::string formWarning(std::string_view letters, int bars)
{
    const FormPlan plan = planForm(letters, bars);
    std::string played;
    int introduction = 0;
    for (const FormSection& section : plan.sections)
        if (section.letter == '\0')
            introduction = section.segments / 2;
        else
            played += section.letter;
    const std::size_t count = letters.size();
    const bool whole = played.size() >= count;
    // No warning once the whole form is heard and ends on a full round or the theme: over AABA,
    // AABAA passes and AABAAAB warns.
    if (played.empty() || (whole && (played.size() % count == 0 || played.back() == letters.front())))
        return {};
    const std::string form(letters);
    std::string warning = "palimora: warning: --form " + form + " over " + std::to_string(bars) + " bars plays " +
                          played + " in phrases of " + std::to_string(plan.phraseBars) + " bars";
    if (introduction > 0)
        warning += " after " + std::to_string(introduction) + " bars of introduction";
    if (!whole)
        return warning + "; the whole form needs at least " + std::to_string(shortPhraseBars * count) + " bars";
    return warning + ", ending inside the form on " + played.back();
}
