/*
 * Moves a measure's notes onto the written grid in steps the caller runs in order. A grid is
 * chosen per voice and beat, and notes are snapped to it. Restrikes of a key then cut held notes,
 * replacing the note list. Under the pedal or within a beat, notes are extended or shortened so
 * that struck-together notes end together. oneRhythm tells whether a staff's notes can be written
 * as one voice of chords.
 */
#include "NoteGrid.h"

#include <algorithm>
#include <cstdlib>

namespace
{
int nearestOnGrid(int tick, int unit)
{
    const int beat = tick - tick % quarterTicks;
    // Rounds half up within the beat. With quarters of 960 and triplet eighths of 320, tick 1300
    // lies 340 into the beat at 960, and (340 + 160) / 320 = 1 gives 1280. The result can be the
    // next beat's start.
    return beat + (tick - beat + unit / 2) / unit * unit;
}

bool heldThrough(const QList<HeldSpan>& pedal, int from, int to)
{
    return std::any_of(pedal.begin(), pedal.end(), [&](const HeldSpan& h) { return h.start <= from && to <= h.end; });
}
}

VoiceGrid voiceGrid(const QList<MeasureNote*>& notes)
{
    VoiceGrid grid{};
    for (int beat = 0; beat < 4; ++beat)
    {
        int offSixteenths = 0, offTriplets = 0;
        for (const MeasureNote* n : notes)
            for (int t : {n->start, n->end})
                if (t / quarterTicks == beat && t % quarterTicks != 0)
                {
                    offSixteenths += std::abs(t - nearestOnGrid(t, sixteenth));
                    offTriplets += std::abs(t - nearestOnGrid(t, tripletEighth));
                }
        // Each off-beat start or end adds its distance to both grids. Triplets win only when
        // strictly closer, so a tie or a beat with no off-beat point stays in sixteenths. Ticks on
        // a beat, including the bar's end, count for no beat.
        grid[beat] = offTriplets < offSixteenths ? Grid::Triplets : Grid::Sixteenths;
    }
    return grid;
}

int gridUnit(const VoiceGrid& grid, int tick)
{
    // The cap reads barTicks on the last beat's grid.
    return grid[std::min(tick / quarterTicks, 3)] == Grid::Triplets ? tripletEighth : sixteenth;
}

void snapToGrid(const QList<MeasureNote*>& notes, const VoiceGrid& grid)
{
    for (MeasureNote* n : notes)
    {
        n->start = nearestOnGrid(n->start, gridUnit(grid, n->start));
        n->end = std::min(nearestOnGrid(n->end, gridUnit(grid, n->end)), barTicks);
        if (n->end <= n->start)
            n->end = n->start + gridUnit(grid, n->start);
    }
}

void endHeldNotesAtRestrikes(QList<MeasureNote>& notes, const std::array<VoiceGrid, 4>& grids)
{
    std::stable_sort(notes.begin(), notes.end(), [](const MeasureNote& a, const MeasureNote& b) {
        return a.start < b.start;
    });
    QList<MeasureNote> kept;
    kept.reserve(notes.size());
    for (const MeasureNote& n : notes)
    {
        bool duplicate = false;
        for (MeasureNote& held : kept)
        {
            if (held.end <= n.start || held.pitch.midiNote() != n.pitch.midiNote())
                continue;
            if (held.start == n.start)
            {
                held.end = std::min(held.end, n.end);
                duplicate = true;
                continue;
            }
            // The held note ends on its own voice's grid, in triplet
            // sixteenths where it plays triplets.
            const auto& grid = grids[(held.staff - 1) * 2 + held.voice - 1];
            const int unit = gridUnit(grid, n.start) == tripletEighth ? tripletEighth / 2 : sixteenth;
            // Rounds the restrike down within its beat. With quarters of 960 and sixteenths of
            // 240, a restrike at 1280 cuts a sixteenth voice's note at 1280 − 320 % 240 = 1200.
            // The max keeps at least one unit after the held note's start.
            const int cut = n.start - (n.start % quarterTicks) % unit;
            held.end = std::max(cut, held.start + unit);
        }
        if (!duplicate)
            kept.append(n);
    }
    notes = kept;
}

void holdUnderPedal(const QList<MeasureNote*>& notes, const QList<MeasureNote>& all, const QList<HeldSpan>& pedal)
{
    // A key struck again, in any voice, ends the note that holds it.
    const auto freeUntil = [&](const MeasureNote* n, int to) {
        // True when no other note of the same key sounds anywhere between n's current end and
        // `to`.
        return std::none_of(all.begin(), all.end(), [&](const MeasureNote& o) {
            return o.start < to && o.end > n->end && &o != n && o.pitch.midiNote() == n->pitch.midiNote();
        });
    };
    const auto nextOnset = [&](int after) {
        int next = barTicks;
        for (const MeasureNote* n : notes)
            if (n->start > after)
                next = std::min(next, n->start);
        return next;
    };
    for (MeasureNote* n : notes)
    {
        int together = n->end;
        for (const MeasureNote* o : notes)
            if (o->start == n->start)
                together = std::max(together, o->end);
        together = std::min(together, nextOnset(n->start));
        const bool sameBeat = (n->end - 1) / quarterTicks == (together - 1) / quarterTicks;
        // A chord at 0 whose notes end at 700 and 960: 699 / 960 and 959 / 960 are both beat 0, so
        // the 700 ends at 960 unless a restrike blocks it. Across beats, it needs the pedal.
        if (together > n->end && (sameBeat || heldThrough(pedal, n->end, together)) && freeUntil(n, together))
            n->end = together;
    }
    // Where a key struck again keeps the longer from reaching the latest
    // end, those that part inside one beat end together at the earliest.
    for (MeasureNote* n : notes)
        for (const MeasureNote* o : notes)
            if (o->start == n->start && o->end < n->end && (o->end - 1) / quarterTicks == (n->end - 1) / quarterTicks)
                n->end = o->end;
    for (MeasureNote* n : notes)
    {
        if (n->end % quarterTicks == 0)
            continue;
        const int next = nextOnset(n->end - 1);
        const bool sounding = std::any_of(notes.begin(), notes.end(), [&](const MeasureNote* o) {
            return o->start <= n->end && o->end > n->end;
        });
        const int beatEnd = (n->end / quarterTicks + 1) * quarterTicks;
        // `sounding` also counts a note starting exactly at this end, so an end followed at once
        // by a note stays. An end at 600 with the next onset at 720, pedal held, moves to 720.
        if (!sounding && next <= beatEnd && heldThrough(pedal, n->end, next) && freeUntil(n, next))
            n->end = next;
    }
}

bool oneRhythm(const QList<MeasureNote*>& notes)
{
    for (const MeasureNote* a : notes)
        for (const MeasureNote* b : notes)
            if (a->start < b->end && b->start < a->end && (a->start != b->start || a->end != b->end))
                return false;
    return true;
}
