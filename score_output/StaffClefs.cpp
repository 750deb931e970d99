#include "StaffClefs.h"

#include <algorithm>
#include <array>
#include <limits>

#include "NoteGrid.h"

namespace
{
struct ClefLines
{
    int bottom, top;  // staff positions of the outer lines
    int shift;        // staff positions the notes are written lower
};

ClefLines clefLines(StaffClef clef)
{
    switch (clef)
    {
    case StaffClef::Treble: return {30, 38, 0};
    case StaffClef::Bass: return {18, 26, 0};
    case StaffClef::Treble8va: return {30, 38, 7};
    case StaffClef::Bass8vb: return {18, 26, -7};
    }
    return {30, 38, 0};
}

// Ledger lines a note at `pitch` needs on a staff written in `clef`.
int ledgerLines(const SpelledPitch& pitch, StaffClef clef)
{
    const ClefLines l = clefLines(clef);
    const int at = pitch.staffPosition() - l.shift;
    return at < l.bottom ? (l.bottom - at) / 2 : at > l.top ? (at - l.top) / 2 : 0;
}

double clefCost(const QList<const Element*>& onset, int ticks, StaffClef clef, StaffClef home)
{
    double cost = 0;
    for (const Element* e : onset)
        for (const WrittenNote& n : e->notes)
        {
            const int lines = ledgerLines(n.pitch, clef);
            cost += lines < 2 ? 0 : lines == 2 ? 0.5 : lines == 3 ? 4 : 100 * (lines - 3);
        }
    const ClefLines l = clefLines(clef);
    cost += (clef != home ? 2.0 : 0.0) * ticks / quarterTicks + (l.shift != 0 ? 3.0 : 0.0) * ticks / quarterTicks;
    return cost;
}

// One clef for the staff's notes that start in [from, to): the one in force
// while it fits, else (or at a phrase's start) the one that reads best.
// False when no clef fits them all.
bool clefForSpan(const QList<VoiceLine>& voices, int staff, int from, int to, bool phraseStart, StaffCarry& carry,
                 QList<ClefChange>& changes)
{
    constexpr StaffClef clefs[] = {StaffClef::Treble, StaffClef::Bass, StaffClef::Treble8va, StaffClef::Bass8vb};
    const StaffClef home = staff == 1 ? StaffClef::Treble : StaffClef::Bass;
    constexpr double unfit = std::numeric_limits<double>::max();
    const auto cost = [&](StaffClef clef) {
        double c = 0;
        for (const VoiceLine& v : voices)
            if (v.staff == staff)
                for (const Element& e : v.elements)
                    for (const WrittenNote& n : e.notes)
                    {
                        if (n.tieStop || e.start < from || e.start >= to)
                            continue;
                        const int lines = ledgerLines(n.pitch, clef);
                        if (lines > 3)
                            return unfit;
                        c += (lines == 2 ? 1.0 : lines == 3 ? 3.0 : 0.0) + (clef != home ? 0.25 : 0.0) +
                             (clefLines(clef).shift ? 1.0 : 0.0);
                    }
        return c;
    };
    StaffClef best = carry.clef;
    double bestCost = cost(carry.clef);
    if (bestCost != unfit && !phraseStart)
        return true;
    const double keep = bestCost;
    for (StaffClef clef : clefs)
        if (const double c = cost(clef); c < bestCost)
            best = clef, bestCost = c;
    if (bestCost == unfit)
        return false;
    // At a phrase's start a change must pay for itself.
    if (keep != unfit && keep <= bestCost + 2.0)
        best = carry.clef;
    if (best != carry.clef)
        changes.append({from, staff, carry.clef, best});
    carry.clef = best;
    return true;
}
}

void chooseClefs(const QList<VoiceLine>& voices, int staff, StaffCarry& carry, QList<ClefChange>& changes)
{
    constexpr StaffClef clefs[] = {StaffClef::Treble, StaffClef::Bass, StaffClef::Treble8va, StaffClef::Bass8vb};
    const StaffClef home = staff == 1 ? StaffClef::Treble : StaffClef::Bass;
    QMap<int, QList<const Element*>> onsets;
    for (const VoiceLine& v : voices)
        if (v.staff == staff)
            for (const Element& e : v.elements)
                onsets[e.start].append(&e);
    const QList<int> ticks = onsets.keys();
    const QList<QList<const Element*>> groups = onsets.values(); // in the order of ticks
    const qsizetype count = ticks.size();
    QList<std::array<double, 4>> best(count);
    QList<std::array<int, 4>> from(count);
    for (qsizetype i = 0; i < count; ++i)
    {
        const int length = (i + 1 < count ? ticks[i + 1] : barTicks) - ticks[i];
        // A change between tied notes would write the continuation elsewhere
        // than its start, and readers lose the tie.
        const bool tiedThrough = std::any_of(groups[i].begin(), groups[i].end(), [](const Element* e) {
            return std::any_of(e->notes.begin(), e->notes.end(), [](const WrittenNote& n) { return n.tieStop; });
        });
        const double changeCost = 6.0 + (ticks[i] % quarterTicks ? 3.0 : 0.0) + (tiedThrough ? 50.0 : 0.0);
        for (int s = 0; s < 4; ++s)
        {
            double cheapest = std::numeric_limits<double>::max();
            for (int p = 0; p < 4; ++p)
            {
                const double before = i == 0 ? (clefs[p] == carry.clef ? 0.0 : 1e12) : best[i - 1][p];
                const double c = before + (p == s ? 0.0 : changeCost);
                if (c < cheapest)
                {
                    cheapest = c;
                    from[i][s] = p;
                }
            }
            best[i][s] = cheapest + clefCost(groups[i], length, clefs[s], home);
        }
    }
    if (count == 0)
        return;
    int s = int(std::min_element(best.last().begin(), best.last().end()) - best.last().begin());
    QList<int> chosen(count);
    for (qsizetype i = count - 1; i >= 0; --i)
    {
        chosen[i] = s;
        s = from[i][s];
    }
    StaffClef current = carry.clef;
    for (qsizetype i = 0; i < count; ++i)
        if (clefs[chosen[i]] != current)
        {
            changes.append({ticks[i], staff, current, clefs[chosen[i]]});
            current = clefs[chosen[i]];
        }
    carry.clef = current;
}

bool clefForMeasure(const QList<VoiceLine>& voices, int staff, bool phraseStart, StaffCarry& carry,
                    QList<ClefChange>& changes)
{
    if (clefForSpan(voices, staff, 0, barTicks, phraseStart, carry, changes))
        return true;
    const StaffCarry before = carry;
    const qsizetype count = changes.size();
    if (clefForSpan(voices, staff, 0, halfBar, phraseStart, carry, changes) &&
        clefForSpan(voices, staff, halfBar, barTicks, false, carry, changes))
        return true;
    carry = before;
    changes.resize(count);
    return false;
}
