#include "MeasureLayout.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace
{
constexpr int halfBar = barTicks / 2;
constexpr int sixteenth = quarterTicks / 4;
constexpr int tripletEighth = quarterTicks / 3;

// ---------------------------------------------------------------- grid
// How a voice divides one beat: in sixteenths or in triplet eighths, chosen
// by where its notes start and end inside the beat.
enum class Grid { Sixteenths, Triplets };

int nearestOnGrid(int tick, int unit)
{
    const int beat = tick - tick % quarterTicks;
    return beat + (tick - beat + unit / 2) / unit * unit;
}

std::array<Grid, 4> voiceGrid(const QList<MeasureNote*>& notes)
{
    std::array<Grid, 4> grid{};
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
        grid[beat] = offTriplets < offSixteenths ? Grid::Triplets : Grid::Sixteenths;
    }
    return grid;
}

int gridUnit(const std::array<Grid, 4>& grid, int tick)
{
    return grid[std::min(tick / quarterTicks, 3)] == Grid::Triplets ? tripletEighth : sixteenth;
}

void snapToGrid(const QList<MeasureNote*>& notes, const std::array<Grid, 4>& grid)
{
    for (MeasureNote* n : notes)
    {
        n->start = nearestOnGrid(n->start, gridUnit(grid, n->start));
        n->end = std::min(nearestOnGrid(n->end, gridUnit(grid, n->end)), barTicks);
        if (n->end <= n->start)
            n->end = n->start + gridUnit(grid, n->start);
    }
}

// A key struck again while another note of it still sounds ends that note
// first, as the MIDI file does; a key struck twice at once is written once,
// as long as it sounds: until the earlier of the two releases.
void endHeldNotesAtRestrikes(QList<MeasureNote>& notes, const std::array<std::array<Grid, 4>, 4>& grids)
{
    std::stable_sort(notes.begin(), notes.end(), [](const MeasureNote& a, const MeasureNote& b) {
        return a.start < b.start;
    });
    QList<MeasureNote> kept;
    for (const MeasureNote& n : notes)
    {
        bool duplicate = false;
        for (MeasureNote& held : kept)
        {
            if (held.pitch.midiNote() != n.pitch.midiNote() || held.end <= n.start)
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
            const int cut = n.start - (n.start % quarterTicks) % unit;
            held.end = std::max(cut, held.start + unit);
        }
        if (!duplicate)
            kept.append(n);
    }
    notes = kept;
}

// ---------------------------------------------------------------- the pedal's hold
bool heldThrough(const QList<HeldSpan>& pedal, int from, int to)
{
    return std::any_of(pedal.begin(), pedal.end(), [&](const HeldSpan& h) { return h.start <= from && to <= h.end; });
}

// Notes struck together end together (at the latest of their ends, short
// of the voice's next onset) where they part inside one beat or under the
// pedal; under the pedal, a note that leaves a rest inside a beat is written
// on to the voice's next onset.
void holdUnderPedal(const QList<MeasureNote*>& notes, const QList<MeasureNote>& all, const QList<HeldSpan>& pedal)
{
    // A key struck again, in any voice, ends the note that holds it.
    const auto freeUntil = [&](const MeasureNote* n, int to) {
        return std::none_of(all.begin(), all.end(), [&](const MeasureNote& o) {
            return &o != n && o.pitch.midiNote() == n->pitch.midiNote() && o.start < to && o.end > n->end;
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
        if (!sounding && next <= beatEnd && heldThrough(pedal, n->end, next) && freeUntil(n, next))
            n->end = next;
    }
}

// Whether a staff's notes read as chords of one voice: any two that sound
// at once start and end together.
bool oneRhythm(const QList<MeasureNote*>& notes)
{
    for (const MeasureNote* a : notes)
        for (const MeasureNote* b : notes)
            if (a->start < b->end && b->start < a->end && (a->start != b->start || a->end != b->end))
                return false;
    return true;
}

// ---------------------------------------------------------------- values
struct NoteValue
{
    int ticks;
    NoteType type;
    bool dotted;
};
constexpr NoteValue plainValues[] = {
    {1920, NoteType::Half, false},  {1440, NoteType::Quarter, true}, {960, NoteType::Quarter, false},
    {720, NoteType::Eighth, true},  {480, NoteType::Eighth, false},  {240, NoteType::Sixteenth, false},
};

const NoteValue* plainValue(int ticks)
{
    for (const NoteValue& v : plainValues)
        if (v.ticks == ticks)
            return &v;
    return nullptr;
}

// Whether [start, start + ticks) can stand as one value: notes show the
// beat except in the common syncopations (an eighth's quarter or dotted
// quarter); rests show every beat and start a dotted rest only on one.
bool writableAsOne(int start, int ticks, bool rest)
{
    if (!plainValue(ticks))
        return false;
    const int inHalf = start % halfBar, inBeat = start % quarterTicks;
    if (inBeat == 0)
        return rest ? (ticks == halfBar ? inHalf == 0 : ticks <= quarterTicks) : inHalf + ticks <= halfBar;
    if (rest)
        return inBeat + ticks <= quarterTicks && !plainValue(ticks)->dotted;
    if (inBeat % 480 == 0 && ticks > 480)
        return inHalf == 480 && (ticks == 960 || ticks == 1440);
    return inBeat + ticks <= quarterTicks;
}

// A span of one voice, cut where notation wants a new value.
void splitPlain(int start, int end, bool rest, QList<std::pair<int, int>>& parts)
{
    if (writableAsOne(start, end - start, rest))
    {
        parts.append({start, end});
        return;
    }
    for (int level : {halfBar, quarterTicks, 480, sixteenth})
    {
        const int cut = (start / level + 1) * level;
        if (cut < end)
        {
            splitPlain(start, cut, rest, parts);
            splitPlain(cut, end, rest, parts);
            return;
        }
    }
    parts.append({start, end});  // off the grid: kept as it is
}

// Inside a triplet beat: triplet eighths and quarters, and the triplet
// sixteenths and dotted eighths where a held note ends between them.
void splitTriplet(int start, int end, QList<std::pair<int, int>>& parts)
{
    while (end - start > 2 * tripletEighth || (start % tripletEighth && end - start > tripletEighth / 2))
    {
        const int cut = (start / tripletEighth + 1) * tripletEighth;
        parts.append({start, cut});
        start = cut;
    }
    parts.append({start, end});
}

Element makeElement(int start, int end, bool triplet)
{
    Element e;
    e.start = start;
    e.duration = end - start;
    e.triplet = triplet;
    if (triplet)
    {
        e.type = e.duration >= 2 * tripletEighth ? NoteType::Quarter
                 : e.duration >= tripletEighth   ? NoteType::Eighth
                                                 : NoteType::Sixteenth;
        e.dotted = e.duration == 3 * tripletEighth / 2;
    }
    else if (const NoteValue* v = plainValue(e.duration))
    {
        e.type = v->type;
        e.dotted = v->dotted;
    }
    return e;
}

// The voice's elements from its (snapped) notes: a slice wherever one of
// them starts or ends, each slice written as tied values.
QList<Element> sliceVoice(const QList<MeasureNote*>& notes, const std::array<Grid, 4>& grid)
{
    QList<int> cuts = {0, halfBar, barTicks};
    for (const MeasureNote* n : notes)
        cuts << n->start << n->end;
    for (int beat = 1; beat < 4; ++beat)
        if (grid[beat - 1] == Grid::Triplets || grid[beat] == Grid::Triplets)
            cuts << beat * quarterTicks;
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    QList<Element> elements;
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i)
    {
        const int a = cuts[i], b = cuts[i + 1];
        QList<const MeasureNote*> sounding;
        for (const MeasureNote* n : notes)
            if (n->start <= a && a < n->end)
                sounding.append(n);
        std::sort(sounding.begin(), sounding.end(), [](const MeasureNote* x, const MeasureNote* y) {
            return x->pitch.midiNote() < y->pitch.midiNote();
        });
        const bool triplet = grid[a / quarterTicks] == Grid::Triplets;
        QList<std::pair<int, int>> parts;
        if (triplet)
            splitTriplet(a, b, parts);
        else
            splitPlain(a, b, sounding.isEmpty(), parts);
        for (auto [start, end] : parts)
        {
            Element e = makeElement(start, end, triplet);
            for (const MeasureNote* n : sounding)
                e.notes.append({n->pitch, n->start < start, n->end > end, Accidental::None, false});
            elements.append(e);
        }
    }
    return elements;
}

// ---------------------------------------------------------------- beams, tuplets
bool beamable(const Element& e)
{
    return !e.isRest() && e.duration < quarterTicks && (e.type == NoteType::Eighth || e.type == NoteType::Sixteenth);
}

void beamAndBracket(QList<Element>& elements, const std::array<Grid, 4>& grid)
{
    for (int beat = 0; beat < 4; ++beat)
    {
        QList<Element*> inBeat;
        for (Element& e : elements)
            if (e.start / quarterTicks == beat && (e.start + e.duration - 1) / quarterTicks == beat)
                inBeat.append(&e);
        QList<QList<Element*>> groups(1);
        for (Element* e : inBeat)
        {
            if (beamable(*e))
                groups.last().append(e);
            else if (!groups.last().isEmpty())
                groups.append(QList<Element*>());
        }
        bool oneBeamedGroup = false;
        for (const QList<Element*>& group : groups)
        {
            if (group.size() < 2)
                continue;
            oneBeamedGroup = group.size() == inBeat.size();
            for (qsizetype i = 0; i < group.size(); ++i)
            {
                group[i]->beams[0] = i == 0 ? Beam::Begin : i + 1 == group.size() ? Beam::End : Beam::Continue;
                const auto sixteenthNote = [](const Element* e) { return e->type == NoteType::Sixteenth; };
                if (!sixteenthNote(group[i]))
                    continue;
                const bool before = i > 0 && sixteenthNote(group[i - 1]);
                const bool after = i + 1 < group.size() && sixteenthNote(group[i + 1]);
                group[i]->beams[1] = before && after ? Beam::Continue
                    : after                          ? Beam::Begin
                    : before                         ? Beam::End
                    : i == 0                         ? Beam::ForwardHook
                                                     : Beam::BackwardHook;
            }
        }
        if (grid[beat] == Grid::Triplets && !inBeat.isEmpty() && inBeat.first()->triplet)
        {
            inBeat.first()->tupletStart = true;
            inBeat.last()->tupletStop = true;
            inBeat.first()->tupletBracket = !oneBeamedGroup;
        }
    }
}

// ---------------------------------------------------------------- clefs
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

// The cheapest clef for each onset of the staff: no note beyond three ledger
// lines, the staff's own clef where it serves, few changes, on beats.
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

// One clef for the measure; else one for each half, changing at the half
// bar; false when even a half bar fits no clef.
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

// ---------------------------------------------------------------- accidentals
Accidental accidentalFor(int alter)
{
    switch (alter)
    {
    case -2: return Accidental::DoubleFlat;
    case -1: return Accidental::Flat;
    case 1: return Accidental::Sharp;
    case 2: return Accidental::DoubleSharp;
    default: return Accidental::Natural;
    }
}

// Accidentals hold for a staff position until the bar line, across the
// staff's voices; a courtesy accidental follows one of the previous measure
// and stands beside the same letter altered in another octave.
void markAccidentals(QList<VoiceLine>& voices, int staff, int fifths, StaffCarry& carry)
{
    QList<Element*> order;
    for (VoiceLine& v : voices)
        if (v.staff == staff)
            for (Element& e : v.elements)
                if (!e.isRest())
                    order.append(&e);
    std::stable_sort(order.begin(), order.end(), [](const Element* a, const Element* b) {
        return a->start < b->start;
    });
    QMap<int, int> shown;  // staff position -> alteration in force this measure
    for (Element* e : order)
        for (WrittenNote& n : e->notes)
        {
            const int position = n.pitch.staffPosition();
            const int inForce = shown.value(position, keyAlteration(fifths, n.pitch.letter));
            if (n.tieStop)
                continue;
            bool otherOctave = false;
            for (auto it = shown.cbegin(); it != shown.cend(); ++it)
                otherOctave |= it.key() % 7 == n.pitch.letter && it.key() != position && it.value() != n.pitch.alter;
            const bool lastMeasure = carry.altered.contains(position) && carry.altered[position] != n.pitch.alter;
            if (n.pitch.alter != inForce || lastMeasure || otherOctave)
            {
                n.accidental = accidentalFor(n.pitch.alter);
                n.cautionary = n.pitch.alter == inForce;
            }
            carry.altered.remove(position);
            shown[position] = n.pitch.alter;
        }
    carry.altered.clear();
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (it.value() != keyAlteration(fifths, it.key() % 7))
            carry.altered[it.key()] = it.value();
}

// The second voice's rests are hidden where the first voice plays; the first
// voice shows all of its own.
void hideRestsUnderTheOtherVoice(VoiceLine& line, const VoiceLine& other)
{
    for (Element& rest : line.elements)
    {
        if (!rest.isRest())
            continue;
        for (const Element& e : other.elements)
            if (!e.isRest() && e.start < rest.start + rest.duration && rest.start < e.start + e.duration)
                rest.hidden = true;
    }
}
}

MeasureLayout layoutMeasure(QList<MeasureNote> notes, int fifths, StaffCarry (&carry)[2],
                            const MeasureSetting& setting)
{
    const QList<HeldSpan>& pedal = setting.pedal;
    notes.removeIf([](const MeasureNote& n) { return n.start < 0 || n.start >= barTicks; });
    for (MeasureNote& n : notes)
        n.end = std::min(n.end, barTicks);

    // A staff whose second voice plays alone this measure writes it as its first.
    for (int staff = 1; staff <= 2; ++staff)
    {
        const auto inVoice = [&](int voice) {
            return std::any_of(notes.begin(), notes.end(),
                               [&](const MeasureNote& n) { return n.staff == staff && n.voice == voice; });
        };
        if (!inVoice(1))
            for (MeasureNote& n : notes)
                if (n.staff == staff)
                    n.voice = 1;
    }

    const auto voiceNotes = [&](int index) {
        QList<MeasureNote*> in;
        for (MeasureNote& n : notes)
            if ((n.staff - 1) * 2 + n.voice - 1 == index)
                in.append(&n);
        return in;
    };
    std::array<std::array<Grid, 4>, 4> grids{};
    for (int index = 0; index < 4; ++index)
    {
        grids[index] = voiceGrid(voiceNotes(index));
        snapToGrid(voiceNotes(index), grids[index]);
    }
    endHeldNotesAtRestrikes(notes, grids);
    for (int index = 0; index < 4; ++index)
        holdUnderPedal(voiceNotes(index), notes, pedal);
    // A second voice that moves with the first is written as its chords.
    for (int staff = 1; staff <= 2; ++staff)
    {
        QList<MeasureNote*> staffNotes = voiceNotes((staff - 1) * 2);
        staffNotes += voiceNotes((staff - 1) * 2 + 1);
        if (!oneRhythm(staffNotes))
            continue;
        for (MeasureNote* n : staffNotes)
            n->voice = 1;
        grids[(staff - 1) * 2] = voiceGrid(staffNotes);
    }

    MeasureLayout layout;
    for (int index = 0; index < 4; ++index)
    {
        const QList<MeasureNote*> in = voiceNotes(index);
        const int staff = index / 2 + 1, voice = index % 2 + 1;
        if (voice == 2 && in.isEmpty())
            continue;
        VoiceLine line{staff, voice + (staff - 1) * 4, Stem::None, {}};
        if (in.isEmpty())
        {
            Element rest = makeElement(0, barTicks, false);
            rest.type = NoteType::Whole;
            rest.measureRest = true;
            line.elements.append(rest);
        }
        else
        {
            line.elements = sliceVoice(in, grids[index]);
            beamAndBracket(line.elements, grids[index]);
        }
        if (voice == 2)
        {
            VoiceLine& first = layout.voices.last();
            first.stem = Stem::Up;
            line.stem = Stem::Down;
            hideRestsUnderTheOtherVoice(line, first);
        }
        layout.voices.append(line);
    }
    for (int staff = 1; staff <= 2; ++staff)
    {
        if (!clefForMeasure(layout.voices, staff, setting.phraseStart, carry[staff - 1], layout.clefChanges))
            chooseClefs(layout.voices, staff, carry[staff - 1], layout.clefChanges);
        markAccidentals(layout.voices, staff, fifths, carry[staff - 1]);
    }
    return layout;
}
