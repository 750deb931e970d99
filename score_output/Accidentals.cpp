#include "Accidentals.h"

#include <algorithm>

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
