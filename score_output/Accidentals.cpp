#include "Accidentals.h"

#include <QVarLengthArray>

#include <algorithm>
#include <utility>

namespace
{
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
}

void markAccidentals(QList<VoiceLine>& voices, int staff, int fifths, StaffCarry& carry)
{
    QVarLengthArray<Element*, 32> order;
    for (VoiceLine& v : voices)
        for (Element& e : v.elements)
            if (!e.isRest() && writtenStaff(e, v) == staff)
                order.append(&e);
    std::stable_sort(order.begin(), order.end(), [](const Element* a, const Element* b) {
        return a->start < b->start;
    });
    // Staff position -> alteration in force this measure: a few, kept on the stack.
    QVarLengthArray<std::pair<int, int>, 32> shown;
    for (Element* e : order)
        for (WrittenNote& n : e->notes)
        {
            const int position = n.pitch.staffPosition();
            auto* const same = std::find_if(shown.begin(), shown.end(), [position](const std::pair<int, int>& s) {
                return s.first == position;
            });
            const int inForce = same != shown.end() ? same->second : keyAlteration(fifths, n.pitch.letter);
            if (n.tieStop)
                continue;
            bool otherOctave = false;
            for (const auto& [at, alter] : shown)
                otherOctave |= at % 7 == n.pitch.letter && at != position && alter != n.pitch.alter;
            const auto last = carry.altered.constFind(position);
            const bool lastMeasure = last != carry.altered.cend() && *last != n.pitch.alter;
            if (n.pitch.alter != inForce || lastMeasure || otherOctave)
            {
                n.accidental = accidentalFor(n.pitch.alter);
                n.cautionary = n.pitch.alter == inForce;
            }
            if (last != carry.altered.cend())
                carry.altered.remove(position);
            if (same != shown.end())
                same->second = n.pitch.alter;
            else
                shown.append({position, n.pitch.alter});
        }
    carry.altered.clear();
    for (const auto& [at, alter] : shown)
        if (alter != keyAlteration(fifths, at % 7))
            carry.altered.insert(at, alter);
}
