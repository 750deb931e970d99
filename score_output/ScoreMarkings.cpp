/*
 * Places a measure's markings among its laid-out notes. appendClefMarkings adds the clef and
 * octave signs the layout chose. anchorMarkings sorts all markings in place and returns one Anchor
 * per marking, in a list parallel to the sorted markings. pedalHeld turns pedal marks into the
 * spans where the pedal stays down.
 */
#include "ScoreMarkings.h"

#include <algorithm>
#include <optional>

namespace
{
// Pass 0 searches the marking's own staff and pass 1 the other staff, taking the first element
// that starts exactly at the tick. Only an element of its own staff that holds the tick can be the
// fallback: a marking at 480 inside an element starting at 240 and lasting 480 gets offset 240.
// With neither, the marking goes before voice 0's first element, with its tick as the offset.
Anchor anchorFor(const Marking& m, const MeasureLayout& layout)
{
    // A tick at or past the bar line goes after the last element of the last voice.
    if (m.tick >= barTicks)
        return {layout.voices.size() - 1, layout.voices.last().elements.size(), 0};
    std::optional<Anchor> fallback;
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype v = 0; v < layout.voices.size(); ++v)
        {
            const VoiceLine& line = layout.voices[v];
            if ((line.staff == m.staff) != (pass == 0))
                continue;
            for (qsizetype e = 0; e < line.elements.size(); ++e)
            {
                const Element& el = line.elements[e];
                if (el.start == m.tick)
                    return {v, e, 0};
                if (!fallback && line.staff == m.staff && el.start < m.tick && m.tick < el.start + el.duration)
                    fallback = Anchor{v, e, m.tick - el.start};
            }
        }
    return fallback.value_or(Anchor{0, 0, m.tick});
}
}

void appendClefMarkings(const MeasureLayout& layout, const StaffCarry (&carry)[2], bool last, QList<Marking>& marks)
{
    for (const ClefChange& change : layout.clefChanges)
    {
        // For each change the old octave sign ends first, then a clef is shown only if the
        // underlying clef differs, then the new octave sign starts. So Treble to Treble8va gives
        // only an OctaveStart.
        if (change.from == StaffClef::Treble8va || change.from == StaffClef::Bass8vb)
            marks.append({Marking::OctaveStop, change.tick, change.staff, change.from, {}, 0, {}});
        if (ledgerBaseClef(change.from) != ledgerBaseClef(change.to))
            marks.append({Marking::Clef, change.tick, change.staff, change.to, {}, 0, {}});
        if (change.to == StaffClef::Treble8va || change.to == StaffClef::Bass8vb)
            marks.append({Marking::OctaveStart, change.tick, change.staff, change.to, {}, 0, {}});
    }
    // In the last measure, an octave sign still open closes at the bar line.
    if (last)
        for (int staff = 1; staff <= 2; ++staff)
        {
            const StaffClef clef = carry[staff - 1].clef;
            if (clef == StaffClef::Treble8va || clef == StaffClef::Bass8vb)
                marks.append({Marking::OctaveStop, barTicks, staff, clef, {}, 0, {}});
        }
}

QList<Anchor> anchorMarkings(QList<Marking>& marks, const MeasureLayout& layout)
{
    // The sort is stable, so markings with the same tick and kind keep their order. The enum order
    // puts a clef before octave and pedal marks at the same tick.
    std::stable_sort(marks.begin(), marks.end(), [](const Marking& a, const Marking& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.kind < b.kind;
    });
    QList<Anchor> anchors;
    for (const Marking& mark : marks)
        anchors.append(anchorFor(mark, layout));
    return anchors;
}

QList<HeldSpan> pedalHeld(const QList<Marking>& marks, bool down)
{
    QList<HeldSpan> spans;
    int from = 0;
    for (const Marking& m : marks)
    {
        if (m.kind != Marking::PedalStart && m.kind != Marking::PedalStop && m.kind != Marking::PedalChange)
            continue;
        // Each pedal mark closes the open span if the pedal was down, so a change splits the span.
        // Down from 0, with a change at 960 and a stop at 1440, gives spans 0–960 and 960–1440.
        // Empty spans are skipped.
        if (down && m.tick > from)
            spans.append({from, m.tick});
        down = m.kind != Marking::PedalStop;
        from = m.tick;
    }
    if (down && from < barTicks)
        spans.append({from, barTicks});
    return spans;
}
