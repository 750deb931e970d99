#include "StaffClefs.h"

#include <algorithm>
#include <array>
#include <limits>

#include "NoteGrid.h"
#include "ScoreMarkings.h"

namespace
{
constexpr StaffClef allClefs[] = {StaffClef::Treble, StaffClef::Bass, StaffClef::Treble8va, StaffClef::Bass8vb};
constexpr double unfit = std::numeric_limits<double>::max();
constexpr int maxLedgerLines = 3;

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

StaffClef homeClef(int staff)
{
    return staff == 1 ? StaffClef::Treble : StaffClef::Bass;
}

// Ledger lines a note at staff position `position` needs on a staff written in `clef`.
int ledgerLines(int position, StaffClef clef)
{
    const ClefLines l = clefLines(clef);
    const int at = position - l.shift;
    return at < l.bottom ? (l.bottom - at) / 2 : at > l.top ? (at - l.top) / 2 : 0;
}

int ledgerLines(const SpelledPitch& pitch, StaffClef clef)
{
    return ledgerLines(pitch.staffPosition(), clef);
}

// A staff in the other hand's clef (the left hand in G, the right in F), or
// under an octave sign, holds its notes within one ledger line on the side
// of its own register: notes further that way are read in its own clef, not
// on the ledger lines of another, so that one rule decides where each
// register is written.
bool readsConsistently(int position, StaffClef clef, int staff)
{
    if (clef == homeClef(staff))
        return true;
    const ClefLines l = clefLines(clef);
    return ledgerBaseClef(clef) == StaffClef::Treble ? position - l.shift >= l.bottom - 3
                                                     : position - l.shift <= l.top + 3;
}

// The clef that `cost` finds cheapest, taken at `tick`; the one in force is
// kept unless changing saves the reader more than the change itself costs.
// False (nothing changed) where no clef fits.
template <typename Cost>
bool changeToCheapestClef(const Cost& cost, int tick, int staff, StaffCarry& carry, QList<ClefChange>& changes)
{
    const double keep = cost(carry.clef);
    StaffClef best = carry.clef;
    double bestCost = keep;
    for (StaffClef clef : allClefs)
        if (const double c = cost(clef); c < bestCost)
            best = clef, bestCost = c;
    if (bestCost == unfit)
        return false;
    if (keep != unfit && keep <= bestCost + 2.0)
        best = carry.clef;
    if (best != carry.clef)
        changes.append({tick, staff, carry.clef, best});
    carry.clef = best;
    return true;
}

// At a phrase's start, the clef that holds all the phrase's notes (`range`)
// within three ledger lines and reads best: fewest ledger lines at either
// end, the staff's own clef, no octave sign. The clef in force stays unless
// another is clearly better. False (nothing changed) where none holds them.
bool clefForPhrase(const StaffRange& range, int staff, StaffCarry& carry, QList<ClefChange>& changes)
{
    const auto cost = [&](StaffClef clef) {
        const int low = ledgerLines(range.low, clef), high = ledgerLines(range.high, clef);
        if (low > maxLedgerLines || high > maxLedgerLines || !readsConsistently(range.low, clef, staff) ||
            !readsConsistently(range.high, clef, staff))
            return unfit;
        const auto weight = [](int lines) { return lines < 2 ? 0.0 : lines == 2 ? 1.0 : 3.0; };
        return weight(low) + weight(high) + (ledgerBaseClef(clef) != homeClef(staff) ? 1.0 : 0.0) +
               (clefLines(clef).shift ? 1.5 : 0.0);
    };
    return changeToCheapestClef(cost, 0, staff, carry, changes);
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

// What writing the staff's notes that start in [from, to) in `clef` costs
// the reader: ledger lines, another hand's clef, an octave sign; `unfit`
// where a note needs more than three ledger lines.
double spanCost(const QList<VoiceLine>& voices, int staff, int from, int to, StaffClef clef)
{
    const StaffClef home = homeClef(staff);
    double c = 0;
    for (const VoiceLine& v : voices)
        if (v.staff == staff)
            for (const Element& e : v.elements)
                for (const WrittenNote& n : e.notes)
                {
                    if (n.tieStop || e.start < from || e.start >= to)
                        continue;
                    const int lines = ledgerLines(n.pitch, clef);
                    if (lines > maxLedgerLines)
                        return unfit;
                    c += (lines == 2 ? 1.0 : lines == 3 ? 3.0 : 0.0) + (clef != home ? 0.25 : 0.0) +
                         (clefLines(clef).shift ? 1.0 : 0.0) +
                         (readsConsistently(n.pitch.staffPosition(), clef, staff) ? 0.0 : 10.0);
                }
    return c;
}

bool spanReadsConsistently(const QList<VoiceLine>& voices, int staff, int from, int to, StaffClef clef)
{
    for (const VoiceLine& v : voices)
        if (v.staff == staff)
            for (const Element& e : v.elements)
                for (const WrittenNote& n : e.notes)
                    if (!n.tieStop && e.start >= from && e.start < to &&
                        !readsConsistently(n.pitch.staffPosition(), clef, staff))
                        return false;
    return true;
}

// One clef for the staff's notes that start in [from, to): the one in force
// while it fits and reads consistently, else (or at a phrase's start) the
// one that reads best.
// False when no clef fits them all.
bool clefForSpan(const QList<VoiceLine>& voices, int staff, int from, int to, bool phraseStart, StaffCarry& carry,
                 QList<ClefChange>& changes)
{
    const auto cost = [&](StaffClef clef) { return spanCost(voices, staff, from, to, clef); };
    if (!phraseStart && cost(carry.clef) != unfit && spanReadsConsistently(voices, staff, from, to, carry.clef))
        return true;
    return changeToCheapestClef(cost, from, staff, carry, changes);
}

// The upper staff's clef at `tick` of the measure.
StaffClef upperClefAt(int tick, StaffClef before, const QList<ClefChange>& changes)
{
    for (const ClefChange& c : changes)
        if (c.staff == 1 && c.tick <= tick)
            before = c.to;
    return before;
}

// The lower staff kept in `clef`, its elements that `clef` cannot hold
// written on the upper staff, where they read within three ledger lines in
// its clef: a left hand's leap, as a pianist reads it. False (nothing
// marked) where one of them does not fit there, or, where `fewOnly`, where
// they are not fewer than half the staff's notes and chords.
bool crossLeaps(QList<VoiceLine>& voices, StaffClef clef, StaffClef upperBefore, const QList<ClefChange>& changes,
                bool fewOnly)
{
    QList<Element*> leaps;
    int struck = 0;
    for (VoiceLine& v : voices)
        if (v.staff == 2)
            for (Element& e : v.elements)
            {
                struck += !e.isRest();
                const bool beyond = std::any_of(e.notes.begin(), e.notes.end(), [clef](const WrittenNote& n) {
                    return ledgerLines(n.pitch, clef) > maxLedgerLines;
                });
                if (!beyond)
                    continue;
                const StaffClef upper = upperClefAt(e.start, upperBefore, changes);
                if (std::any_of(e.notes.begin(), e.notes.end(), [upper](const WrittenNote& n) {
                        return ledgerLines(n.pitch, upper) > maxLedgerLines;
                    }))
                    return false;
                leaps.append(&e);
            }
    if (fewOnly && 2 * leaps.size() >= struck)
        return false;
    for (Element* e : leaps)
        e->otherStaff = true;
    return true;
}

// The cheapest clef for each onset of the staff: no note beyond three ledger
// lines, the staff's own clef where it serves, few changes, on beats.
void chooseClefs(const QList<VoiceLine>& voices, int staff, StaffCarry& carry, QList<ClefChange>& changes)
{
    const StaffClef home = homeClef(staff);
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
                const double before = i == 0 ? (allClefs[p] == carry.clef ? 0.0 : 1e12) : best[i - 1][p];
                const double c = before + (p == s ? 0.0 : changeCost);
                if (c < cheapest)
                {
                    cheapest = c;
                    from[i][s] = p;
                }
            }
            best[i][s] = cheapest + clefCost(groups[i], length, allClefs[s], home);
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
        if (allClefs[chosen[i]] != current)
        {
            changes.append({ticks[i], staff, current, allClefs[chosen[i]]});
            current = allClefs[chosen[i]];
        }
    carry.clef = current;
}
}

void placeClefs(QList<VoiceLine>& voices, int staff, const MeasureSetting& setting, StaffClef upperBefore,
                StaffCarry& carry, QList<ClefChange>& changes)
{
    // A phrase's clef holds all of its notes; the measure checks it all the same.
    const StaffRange& phrase = setting.phrase[staff - 1];
    const bool phraseChosen = setting.phraseStart && !phrase.isEmpty() && clefForPhrase(phrase, staff, carry, changes);
    const bool choose = setting.phraseStart && !phraseChosen;
    const StaffCarry before = carry;
    const qsizetype count = changes.size();
    // Inside a phrase, a few notes beyond the clef are a leap of the left
    // hand, not a new clef.
    if (!choose && staff == 2 && spanCost(voices, staff, 0, barTicks, carry.clef) == unfit &&
        crossLeaps(voices, carry.clef, upperBefore, changes, true))
        return;
    if (clefForSpan(voices, staff, 0, barTicks, choose, carry, changes))
        return;
    if (staff == 2)
        for (StaffClef clef : {carry.clef, StaffClef::Bass, StaffClef::Treble, StaffClef::Bass8vb})
            if (crossLeaps(voices, clef, upperBefore, changes, false))
            {
                if (clef != carry.clef)
                    changes.append({0, staff, carry.clef, clef});
                carry.clef = clef;
                return;
            }
    if (clefForSpan(voices, staff, 0, halfBar, choose, carry, changes) &&
        clefForSpan(voices, staff, halfBar, barTicks, false, carry, changes))
        return;
    carry = before;
    changes.resize(count);
    chooseClefs(voices, staff, carry, changes);
}
