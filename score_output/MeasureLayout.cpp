/*
 * Lays out a measure in two stages: voicesOfMeasure turns raw notes into element lines per voice,
 * and engraveStaves then adds clefs and accidentals from the carried staff state. The first stage
 * runs the grid steps in a fixed order: grid choice and snapping, restrike cuts, holding under the
 * pedal, and merging a staff's voices that share one rhythm. Only then does it slice each voice.
 * The qHash overloads cover the members that the defaulted operator== compares.
 */
#include "MeasureLayout.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Accidentals.h"
#include "BeamsAndTuplets.h"
#include "NoteGrid.h"
#include "NoteValues.h"
#include "StaffClefs.h"

namespace
{
// The second voice's rests are hidden where the first voice plays; the first
// voice shows all of its own.
void hideRestsUnderTheOtherVoice(VoiceLine& line, const VoiceLine& other)
{
    for (Element& rest : line.elements)
    {
        if (!rest.isRest())
            continue;
        // Overlap is tested on half-open spans: a rest [480, 960) under a note [0, 720) is hidden,
        // while one starting at 720 is not.
        for (const Element& e : other.elements)
            if (!e.isRest() && e.start < rest.start + rest.duration && rest.start < e.start + e.duration)
                rest.hidden = true;
    }
}
}

size_t qHash(const StaffCarry& c, size_t seed) noexcept
{
    seed = qHash(int(c.clef), seed);
    // QMap iterates in key order, so equal maps feed the same sequence into the hash.
    for (auto it = c.altered.cbegin(); it != c.altered.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return seed;
}

size_t qHash(const MeasureSetting& s, size_t seed) noexcept
{
    for (const HeldSpan& h : s.pedal)
        seed = qHashMulti(seed, h.start, h.end);
    for (const StaffRange& r : s.phrase)
        seed = qHashMulti(seed, r.low, r.high);
    return qHash(s.phraseStart, seed);
}

MeasureLayout voicesOfMeasure(QList<MeasureNote> notes, const QList<HeldSpan>& pedal)
{
    // Every later step can then assume notes lie within [0, barTicks).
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

    // The notes of each voice, upper staff first; taken again wherever
    // notes are replaced or change voice.
    std::array<QList<MeasureNote*>, 4> voiceNotes;
    // Holds pointers into `notes`. endHeldNotesAtRestrikes replaces that list and the merge below
    // changes voices, so the pointers are taken again after each. The index is (staff − 1) * 2 +
    // voice − 1: staff 2, voice 2 gives 3.
    const auto takeVoices = [&] {
        for (QList<MeasureNote*>& in : voiceNotes)
        {
            in.clear();
            in.reserve(notes.size());
        }
        for (MeasureNote& n : notes)
            voiceNotes[std::size_t((n.staff - 1) * 2 + n.voice - 1)].append(&n);
    };
    takeVoices();
    std::array<VoiceGrid, 4> grids{};
    for (std::size_t index = 0; index < 4; ++index)
    {
        grids[index] = voiceGrid(voiceNotes[index]);
        snapToGrid(voiceNotes[index], grids[index]);
    }
    endHeldNotesAtRestrikes(notes, grids);
    takeVoices();
    for (std::size_t index = 0; index < 4; ++index)
        holdUnderPedal(voiceNotes[index], notes, pedal);
    // A second voice that moves with the first is written as its chords.
    for (std::size_t staff = 0; staff < 2; ++staff)
    {
        const QList<MeasureNote*> staffNotes = voiceNotes[2 * staff] + voiceNotes[2 * staff + 1];
        if (!oneRhythm(staffNotes))
            continue;
        for (MeasureNote* n : staffNotes)
            n->voice = 1;
        // The merged notes, now all voice 1, get a grid of their own; the second voice's grid goes
        // unused once it is empty.
        grids[2 * staff] = voiceGrid(staffNotes);
    }
    takeVoices();

    MeasureLayout layout;
    for (int index = 0; index < 4; ++index)
    {
        const QList<MeasureNote*>& in = voiceNotes[std::size_t(index)];
        const int staff = index / 2 + 1, voice = index % 2 + 1;
        // An empty second voice is left out, but an empty first voice gets a whole-measure rest,
        // so each staff writes at least one line.
        if (voice == 2 && in.isEmpty())
            continue;
        // Staff 2, voice 1 gives number 1 + 4 = 5.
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
            // The line appended just before is this staff's first voice, since a first voice is
            // never skipped.
            VoiceLine& first = layout.voices.last();
            first.stem = Stem::Up;
            line.stem = Stem::Down;
            hideRestsUnderTheOtherVoice(line, first);
        }
        layout.voices.append(line);
    }
    return layout;
}

void engraveStaves(MeasureLayout& layout, int fifths, StaffCarry (&carry)[2], const MeasureSetting& setting)
{
    // Both clefs first: a left hand's leap may be written on the upper staff,
    // whose accidentals it then shares.
    const StaffClef upperBefore = carry[0].clef;
    for (int staff = 1; staff <= 2; ++staff)
        placeClefs(layout.voices, staff, setting, upperBefore, carry[staff - 1], layout.clefChanges);
    for (int staff = 1; staff <= 2; ++staff)
        markAccidentals(layout.voices, staff, fifths, carry[staff - 1]);
}
