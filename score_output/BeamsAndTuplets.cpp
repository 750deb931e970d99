/*
 * Sets the beams and triplet marks of one voice's elements, beat by beat for four beats. The
 * elements lying wholly inside a beat are split into runs of beamable notes, with rests between
 * them kept in the run. Each run of two or more then gets its first-level beam, and its sixteenths
 * get a second level or a hook.
 */
#include "BeamsAndTuplets.h"

#include <QVarLengthArray>

namespace
{
// A beat's elements, or a group of them under one beam (kept on the stack).
using InBeat = QVarLengthArray<Element*, 16>;

// Only eighths and sixteenths shorter than a quarter carry a beam; a rest never does, though it
// may stand inside a group.
bool beamable(const Element& e)
{
    return !e.isRest() && e.duration < quarterTicks && (e.type == NoteType::Eighth || e.type == NoteType::Sixteenth);
}
}

void beamAndBracket(QList<Element>& elements, const VoiceGrid& grid)
{
    for (int beat = 0; beat < 4; ++beat)
    {
        InBeat inBeat;
        // An element crossing a beat boundary joins no beat and is never beamed: with quarterTicks
        // 4, start 3 and duration 2 give beats 0 and 1.
        for (Element& e : elements)
            if (e.start / quarterTicks == beat && (e.start + e.duration - 1) / quarterTicks == beat)
                inBeat.append(&e);
        // A rest between two notes of a plain beat stands under their beam,
        // so that a sixteenth beside it is not left flagged on its own.
        QVarLengthArray<InBeat, 4> groups(1);
        for (Element* e : inBeat)
        {
            // A non-beamable note, a triplet rest or a rest with no note before it closes the
            // group; a new one opens only if the current holds something.
            if (beamable(*e) || (e->isRest() && !e->triplet && !groups.last().isEmpty()))
                groups.last().append(e);
            else if (!groups.last().isEmpty())
                groups.emplace_back();
        }
        // Trailing rests are dropped so that a beam always ends on a note.
        for (InBeat& group : groups)
            while (!group.isEmpty() && group.last()->isRest())
                group.removeLast();
        bool oneBeamedGroup = false;
        for (const InBeat& group : groups)
        {
            if (group.size() < 2)
                continue;
            // True only when one group holds every element of the beat, rests included.
            oneBeamedGroup = group.size() == inBeat.size();
            for (qsizetype i = 0; i < group.size(); ++i)
            {
                group[i]->beams[0] = i == 0 ? Beam::Begin : i + 1 == group.size() ? Beam::End : Beam::Continue;
                const auto sixteenthNote = [](const Element* e) {
                    return !e->isRest() && e->type == NoteType::Sixteenth;
                };
                if (!sixteenthNote(group[i]))
                    continue;
                const bool before = i > 0 && sixteenthNote(group[i - 1]);
                const bool after = i + 1 < group.size() && sixteenthNote(group[i + 1]);
                // A sixteenth between non-sixteenths gets a hook: forward at the group's start,
                // backward elsewhere.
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
