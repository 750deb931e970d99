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

// The voices are read through const references and a note is written to
// only where it shows an accidental: a layout copied from another shares its
// lists with it until then, and most notes show none.
void markAccidentals(QList<VoiceLine>& voices, int staff, int fifths, StaffCarry& carry)
{
    struct Place
    {
        qsizetype voice;
        qsizetype element;
        int start;
    };
    QVarLengthArray<Place, 32> order;
    const QList<VoiceLine>& lines = voices;
    for (qsizetype v = 0; v < lines.size(); ++v)
        for (qsizetype k = 0; k < lines[v].elements.size(); ++k)
            if (const Element& e = lines[v].elements[k]; !e.isRest() && writtenStaff(e, lines[v]) == staff)
                order.append({v, k, e.start});
    // In time order, voice by voice where they start together: each voice's
    // places come in order, so an insertion sort does it without a buffer.
    for (qsizetype k = 1; k < order.size(); ++k)
        for (qsizetype j = k; j > 0 && order[j - 1].start > order[j].start; --j)
            std::swap(order[j - 1], order[j]);
    // Staff position -> alteration in force this measure: a few, kept on the stack.
    QVarLengthArray<std::pair<int, int>, 32> shown;
    for (const Place& place : order)
    {
        for (qsizetype i = 0; i < lines[place.voice].elements[place.element].notes.size(); ++i)
        {
            // A copy: writing to a shared note below moves the lists.
            const WrittenNote n = lines[place.voice].elements[place.element].notes[i];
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
            const int alter = n.pitch.alter;
            if (alter != inForce || lastMeasure || otherOctave)
            {
                WrittenNote& shows = voices[place.voice].elements[place.element].notes[i];
                shows.accidental = accidentalFor(alter);
                shows.cautionary = alter == inForce;
            }
            if (last != carry.altered.cend())
                carry.altered.remove(position);
            if (same != shown.end())
                same->second = alter;
            else
                shown.append({position, alter});
        }
    }
    carry.altered.clear();
    for (const auto& [at, alter] : shown)
        if (alter != keyAlteration(fifths, at % 7))
            carry.altered.insert(at, alter);
}
