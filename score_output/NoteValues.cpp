#include "NoteValues.h"

#include <QVarLengthArray>

#include <algorithm>
#include <utility>

namespace
{
// A slice's values, in time order (a few at most: kept on the stack).
using Parts = QVarLengthArray<std::pair<int, int>, 8>;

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
void splitPlain(int start, int end, bool rest, Parts& parts)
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
void splitTriplet(int start, int end, Parts& parts)
{
    while (end - start > 2 * tripletEighth || (start % tripletEighth && end - start > tripletEighth / 2))
    {
        const int cut = (start / tripletEighth + 1) * tripletEighth;
        parts.append({start, cut});
        start = cut;
    }
    parts.append({start, end});
}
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
QList<Element> sliceVoice(const QList<MeasureNote*>& notes, const VoiceGrid& grid)
{
    QVarLengthArray<int, 64> cuts = {0, halfBar, barTicks};
    for (const MeasureNote* n : notes)
        cuts << n->start << n->end;
    for (int beat = 1; beat < 4; ++beat)
        if (grid[beat - 1] == Grid::Triplets || grid[beat] == Grid::Triplets)
            cuts << beat * quarterTicks;
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    QList<Element> elements;
    elements.reserve(cuts.size());
    QVarLengthArray<const MeasureNote*, 16> sounding;
    Parts parts;
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i)
    {
        const int a = cuts[i], b = cuts[i + 1];
        sounding.clear();
        for (const MeasureNote* n : notes)
            if (n->start <= a && a < n->end)
                sounding.append(n);
        std::sort(sounding.begin(), sounding.end(), [](const MeasureNote* x, const MeasureNote* y) {
            return x->pitch.midiNote() < y->pitch.midiNote();
        });
        const bool triplet = grid[a / quarterTicks] == Grid::Triplets;
        parts.clear();
        if (triplet)
            splitTriplet(a, b, parts);
        else
            splitPlain(a, b, sounding.isEmpty(), parts);
        for (auto [start, end] : parts)
        {
            Element e = makeElement(start, end, triplet);
            e.notes.reserve(sounding.size());
            for (const MeasureNote* n : sounding)
                e.notes.append({n->pitch, n->start < start, n->end > end, Accidental::None, false});
            elements.append(std::move(e));
        }
    }
    return elements;
}
