#include "PieceMeasures.h"

#include <algorithm>

namespace
{
double beatsPerMinute(int microsecondsPerQuarter)
{
    return 60000000.0 / std::max(microsecondsPerQuarter, 1);
}
}

PieceMeasures::PieceMeasures(const ScorePiece& played, const TemplateNotation& written)
    : interval(intervalForTransposition(played.transposition)), piece(played), notation(written)
{}

bool PieceMeasures::tempoChangesBefore(qint64 tick) const
{
    return nextTempo < piece.tempoChanges.size() && piece.tempoChanges[nextTempo].tick < tick;
}

const NotationSegment* PieceMeasures::playedSegment(qsizetype k) const
{
    if (k >= piece.segments.size())
        return nullptr;
    const int index = piece.segments[k];
    return index >= 0 && index < notation.segments.size() ? &notation.segments[index] : nullptr;
}

void PieceMeasures::collect(qsizetype m, bool last, QList<MeasureNote>& notes, QList<Marking>& marks)
{
    const qint64 measureStart = qint64(m) * barTicks;
    if (m == 0)
        marks.append({Marking::Metronome, 0, 1, {}, {}, beatsPerMinute(piece.tempo), {}});
    for (int half = 0; half < 2; ++half)
    {
        const NotationSegment* segment = playedSegment(2 * m + half);
        const int base = half * segmentTicks;
        if (!segment)
        {
            state.shownChord.reset();
            continue;
        }
        if (segment->dynamic != state.shownDynamic)
        {
            state.shownDynamic = segment->dynamic;
            marks.append({Marking::Dynamic, base, 1, {}, segment->dynamic, 0, {}});
        }
        for (const TimedChord& timed : segment->chords)
        {
            const ChordSymbol chord = transposeChord(timed.chord, interval);
            if (timed.tick >= segmentTicks || (state.shownChord && *state.shownChord == chord))
                continue;
            state.shownChord = chord;
            marks.append({Marking::Harmony, base + timed.tick, 1, {}, {}, 0, chord});
        }
        collectPedal(*segment, base, marks);
        for (const NotationEvent& e : segment->events)
            if (e.kind == NotationEvent::Note && e.start < segmentTicks)
                notes.append({base + e.start, base + std::min(e.start + e.length, segmentTicks),
                              transposePitch(e.pitch, interval), e.staff, e.voice});
    }
    for (; nextTempo < piece.tempoChanges.size(); ++nextTempo)
    {
        const TempoChange& change = piece.tempoChanges[nextTempo];
        if (change.tick >= measureStart + barTicks)
            break;
        const double bpm = beatsPerMinute(change.microsecondsPerQuarter);
        const int tick = int(std::max<qint64>(change.tick - measureStart, 0));
        if (nextTempo == 0)
        {
            const bool slower = change.microsecondsPerQuarter > piece.tempo;
            const QString words = slower ? QStringLiteral("rit.") : QStringLiteral("accel.");
            marks.append({Marking::TempoWords, tick, 1, {}, words, bpm, {}});
        }
        else
            marks.append({Marking::Tempo, tick, 1, {}, {}, bpm, {}});
    }
    if (last && state.pedalDown)
    {
        const qint64 lift = piece.finalPedalLift >= 0 ? piece.finalPedalLift - measureStart : barTicks;
        marks.append({Marking::PedalStop, int(std::clamp<qint64>(lift, 0, barTicks)), 2, {}, {}, 0, {}});
        state.pedalDown = false;
    }
}

// The sustain pedal as brackets under the lower staff: a lift and a new
// press at one written tick is a change, written as stop and start.
void PieceMeasures::collectPedal(const NotationSegment& segment, int base, QList<Marking>& marks)
{
    for (qsizetype i = 0; i < segment.events.size();)
    {
        if (segment.events[i].kind != NotationEvent::Pedal)
        {
            ++i;
            continue;
        }
        const int tick = segment.events[i].start;
        bool lifted = false, down = state.pedalDown;
        for (; i < segment.events.size(); ++i)
        {
            const NotationEvent& e = segment.events[i];
            if (e.kind == NotationEvent::Note)
                continue;
            if (e.start != tick)
                break;
            down = e.value >= 64;
            lifted |= !down;
        }
        const int at = base + std::min(tick, segmentTicks);
        if (state.pedalDown && lifted)
            marks.append({Marking::PedalStop, at, 2, {}, {}, 0, {}});
        if (down && (lifted || !state.pedalDown))
            marks.append({Marking::PedalStart, at, 2, {}, {}, 0, {}});
        state.pedalDown = down;
    }
}

const PieceMeasures::SegmentTraits& PieceMeasures::traitsOf(const NotationSegment& segment)
{
    const std::size_t index = std::size_t(&segment - notation.segments.constData());
    if (traits.empty())
        traits.resize(std::size_t(notation.segments.size()));
    if (!traits[index])
    {
        SegmentTraits t;
        for (const TimedChord& timed : segment.chords)
            if (timed.tick < segmentTicks && !t.firstChord)
                t.firstChord = transposeChord(timed.chord, interval);
        for (const NotationEvent& e : segment.events)
            if (e.kind == NotationEvent::Note)
                t.positions.push_back(transposePitch(e.pitch, interval).staffPosition());
        traits[index] = std::move(t);
    }
    return *traits[index];
}

std::string PieceMeasures::recurrenceKey(qsizetype m)
{
    std::string key;
    const auto put = [&key](int value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    const auto putText = [&](const QString& text) {
        put(int(text.size()));
        key.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2);
    };
    const NotationSegment* segments[2] = {playedSegment(2 * m), playedSegment(2 * m + 1)};
    for (qsizetype k = 2 * m; k < 2 * m + 2; ++k)
        put(k < piece.segments.size() ? piece.segments[k] : -1);

    const SegmentTraits* played[2] = {nullptr, nullptr};
    for (int half = 0; half < 2; ++half)
        if (segments[half])
            played[half] = &traitsOf(*segments[half]);
    // A silent first half forgets the chord shown; else the first chord met decides.
    const std::optional<ChordSymbol>* first = nullptr;
    for (int half = 0; half < 2 && !first; ++half)
        if (!played[half])
            break;
        else if (played[half]->firstChord)
            first = &played[half]->firstChord;
    if (first)
        put(state.shownChord == *first);
    else if (played[0] && state.shownChord)
    {
        for (const SpelledPitch& p : {state.shownChord->root, state.shownChord->bass})
            put(p.letter), put(p.alter);
        put(state.shownChord->hasBass);
        putText(state.shownChord->kind);
    }
    const NotationSegment* firstPlayed = segments[0] ? segments[0] : segments[1];
    if (firstPlayed)
        put(state.shownDynamic == firstPlayed->dynamic);
    else
        putText(state.shownDynamic);

    put(state.pedalDown);
    for (const StaffCarry& staff : state.carry)
    {
        put(int(staff.clef));
        for (auto it = staff.altered.cbegin(); it != staff.altered.cend(); ++it)
            for (const SegmentTraits* t : played)
                if (t && std::find(t->positions.begin(), t->positions.end(), it.key()) != t->positions.end())
                {
                    put(it.key()), put(it.value());
                    break;
                }
        put(-1000);
    }
    return key;
}
