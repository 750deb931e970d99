/*
 * Turns a played piece into score content measure by measure, where the piece's segments index the
 * template notation two to a measure. The constructor settles the phrases, the systems each phrase
 * takes and the dynamic level of each phrase once. After that, collect, collectNotes and reading
 * are called for each measure in turn. collect moves the shared state forward: the chord shown
 * last, the pedal, and whether the tempo words have been written. reading only copies that state
 * and the measure's inputs into a MeasureReading that can be compared and hashed. traitsOf builds
 * each segment's transposed chords, pitches and staff ranges on first use and keeps them for the
 * life of the object.
 */
#include "PieceMeasures.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Converts microseconds per quarter to quarters per minute: 500000 gives 60000000 / 500000 = 120.
// The floor of 1 keeps a zero or negative value from dividing by zero or giving a negative tempo.
double beatsPerMinute(int microsecondsPerQuarter)
{
    return 60000000.0 / std::max(microsecondsPerQuarter, 1);
}

// Index i names level i + 1, so levels 1 to 8 are ppp to fff; the constructor and collect both
// rely on that offset.
const QStringList dynamicNames = {"ppp", "pp", "p", "mp", "mf", "f", "ff", "fff"};

// The mean velocity the template performance plays each dynamic at (pp to f
// as it was arranged, the others a step beyond), by which a played phrase's
// loudness is named.
constexpr int dynamicVelocities[] = {18, 30, 42, 54, 63, 70, 84, 100};

// The dynamic, 1 ppp to 8 fff, nearest to a mean velocity.
int levelOfVelocity(int velocity)
{
    // Only a strictly nearer velocity replaces the level found so far, so ties go to the softer
    // level. For example, 36 lies 6 from both pp (30) and p (42) and stays pp, while 66 lies 3
    // from mf (63) and 4 from f (70) and gives mf.
    int level = 1;
    for (int l = 2; l <= 8; ++l)
        if (std::abs(velocity - dynamicVelocities[l - 1]) < std::abs(velocity - dynamicVelocities[level - 1]))
            level = l;
    return level;
}
}

// A phrase played at its own loudness shows the dynamic nearest to it where
// that differs from the one in force. Elsewhere the phrase's dynamic is the
// mean of its segments' written ones; a new one is shown where it moves three
// quarters of a step or more from the one in force, so that the page shows
// the music's rise and fall rather than each segment's shade.
PieceMeasures::PieceMeasures(const ScorePiece& played, const TemplateNotation& written)
    : interval(intervalForTransposition(played.transposition, played.flatKey)), piece(played), notation(written)
{
    phrases.assign(piece.phrases.cbegin(), piece.phrases.cend());
    // Without phrases from the piece, the measures are cut into runs of phraseMeasures. The
    // measure count is (segments + 1) / 2, two segments to a measure with an odd last one rounded
    // up: 9 segments make 5 measures, so the phrases cover measures 0 to 3 and then 4.
    if (phrases.empty())
        for (qsizetype from = 0; from < (piece.segments.size() + 1) / 2; from += phraseMeasures)
            phrases.push_back({from, std::min<qsizetype>(phraseMeasures, (piece.segments.size() + 1) / 2 - from), 0});
    // systems counts the systems of all earlier phrases. shown is the level in force, carried from
    // phrase to phrase, and is 0 until one is set.
    qsizetype systems = 0;
    int shown = 0;
    for (const ScorePhrase& phrase : phrases)
    {
        systemsBefore.push_back(systems);
        // A phrase takes its measures divided by phraseMeasures, rounded up: 6 measures take 2
        // systems.
        systems += (phrase.measures + phraseMeasures - 1) / phraseMeasures;
        // A phrase with its own velocity shows the nearest level outright, with no threshold, and
        // that level becomes the one in force.
        if (phrase.velocity > 0)
        {
            shown = levelOfVelocity(phrase.velocity);
            phraseLevels.push_back(static_cast<signed char>(shown));
            continue;
        }
        double sum = 0;
        int count = 0;
        // The phrase's segments run from 2 × firstMeasure up to twice its end, clipped to the
        // segments the piece has. Silent segments are not counted.
        const qsizetype end = std::min(2 * (phrase.firstMeasure + phrase.measures), piece.segments.size());
        for (qsizetype k = 2 * phrase.firstMeasure; k < end; ++k)
            if (const NotationSegment* segment = playedSegment(k))
            {
                sum += double(dynamicNames.indexOf(segment->dynamic) + 1);
                ++count;
            }
        // With no written segment the mean falls back to the level in force, and nothing changes.
        // Otherwise the first level is taken as it is, and later means move it only when 0.75 or
        // more away: with 5 in force, a mean of 5.6 keeps 5, and a mean of 5.8 rounds to 6.
        const double mean = count ? sum / count : shown;
        if (count && (shown == 0 || std::abs(mean - shown) >= 0.75))
            shown = int(std::lround(mean));
        phraseLevels.push_back(static_cast<signed char>(shown));
    }
}

std::size_t PieceMeasures::phraseOf(qsizetype m) const
{
    // upper_bound needs phrases ordered by firstMeasure. It finds the first phrase starting after
    // m, and the phrase before that one holds m: with phrases at 0, 4 and 8, m = 5 stops at index
    // 2 and gives 1. A measure before the first phrase maps to phrase 0, so callers compare m with
    // firstMeasure.
    const auto after = std::upper_bound(phrases.begin(), phrases.end(), m, [](qsizetype measure, const ScorePhrase& p) {
        return measure < p.firstMeasure;
    });
    return after == phrases.begin() ? 0 : std::size_t(after - phrases.begin() - 1);
}

bool PieceMeasures::phraseStarts(qsizetype m) const
{
    // The emptiness test guards phrases[0], which phraseOf returns even when there are no phrases.
    return !phrases.empty() && phrases[phraseOf(m)].firstMeasure == m;
}

LineBreak PieceMeasures::lineBreakBefore(qsizetype m) const
{
    if (phrases.empty())
        return LineBreak::None;
    const std::size_t p = phraseOf(m);
    // into is negative only for a measure before the first phrase.
    const qsizetype into = m - phrases[p].firstMeasure;
    if (into < 0 || into % phraseMeasures != 0)
        return LineBreak::None;
    // A break falls at a phrase's start and every phraseMeasures bars into it. It becomes a page
    // break when the system's number across the piece is a multiple of systemsPerPage. Measure 0
    // of the first phrase is system 0, so it is a page break. With 3 systems before a phrase, its
    // fifth measure (into 4) is system 4, also a page break.
    return (systemsBefore[p] + into / phraseMeasures) % systemsPerPage == 0 ? LineBreak::Page : LineBreak::System;
}

PhraseDynamic PieceMeasures::phraseDynamic(qsizetype m) const
{
    if (phrases.empty())
        return {};
    const std::size_t phrase = phraseOf(m);
    const ScorePhrase& place = phrases[phrase];
    // Measures outside the found phrase, before the first phrase or in a gap, get no dynamic.
    if (m < place.firstMeasure || m >= place.firstMeasure + place.measures)
        return {};
    const int level = phraseLevels[phrase];
    // The first phrase compares with 0, so any level it has is written at its start.
    const int before = phrase > 0 ? phraseLevels[phrase - 1] : 0;
    PhraseDynamic d;
    if (m == place.firstMeasure && level != before)
        d.level = level;
    // The hairpin sits on the phrase's last measure and points toward the next phrase's level, and
    // is 0 when the two levels are equal. A phrase still at level 0 gets no hairpin.
    if (m == place.firstMeasure + place.measures - 1 && phrase + 1 < phraseLevels.size() && level != 0)
        d.wedge = phraseLevels[phrase + 1] > level ? 1 : phraseLevels[phrase + 1] < level ? -1 : 0;
    return d;
}

bool PieceMeasures::tempoChangesBefore(qint64 tick) const
{
    // Once collect writes the tempo words, nextTempo becomes the count of changes, so from then on
    // this returns false.
    return nextTempo < piece.tempoChanges.size() && piece.tempoChanges[nextTempo].tick < tick;
}

const NotationSegment* PieceMeasures::playedSegment(qsizetype k) const
{
    // piece.segments holds template segment indices. A k past its end, or an index outside the
    // template, means a silent segment.
    if (k >= piece.segments.size())
        return nullptr;
    const int index = piece.segments[k];
    return index >= 0 && index < notation.segments.size() ? &notation.segments[index] : nullptr;
}

void PieceMeasures::collectNotes(qsizetype m, QList<MeasureNote>& notes)
{
    for (int half = 0; half < 2; ++half)
    {
        const NotationSegment* segment = playedSegment(2 * m + half);
        if (!segment)
            continue;
        // The measure's second segment is shifted by segmentTicks, so the ticks here run across
        // the whole bar.
        const int base = half * segmentTicks;
        const std::vector<SpelledPitch>& pitches = traitsOf(*segment).pitches;
        notes.reserve(notes.size() + segment->events.size());
        // pitches has one entry per event, so event index i also indexes the event's written
        // pitch. Notes starting at or past the segment's end are left out, and notes running past
        // it are cut at segmentTicks.
        for (qsizetype i = 0; i < segment->events.size(); ++i)
            if (const NotationEvent& e = segment->events[i]; e.kind == NotationEvent::Note && e.start < segmentTicks)
                notes.append({base + e.start, base + std::min(e.start + e.length, segmentTicks),
                              pitches[std::size_t(i)], e.staff, e.voice});
    }
}

void PieceMeasures::collect(qsizetype m, bool last, QList<Marking>& marks)
{
    const qint64 measureStart = qint64(m) * barTicks;
    // Each mark carries its kind, a tick within the bar and a staff, 1 here and 2 for pedal marks.
    // Its later fields hold text, a tempo or a chord, as the kind needs.
    if (const auto mark = piece.rehearsals.constFind(m); mark != piece.rehearsals.cend())
        marks.append({Marking::Rehearsal, 0, 1, {}, *mark, 0, {}});
    // Only the first measure carries the metronome mark, taken from the piece's starting tempo.
    if (m == 0)
        marks.append({Marking::Metronome, 0, 1, {}, {}, beatsPerMinute(piece.tempo), {}});
    const PhraseDynamic dynamic = phraseDynamic(m);
    if (dynamic.level > 0)
        marks.append({Marking::Dynamic, 0, 1, {}, dynamicNames[dynamic.level - 1], 0, {}});
    if (dynamic.wedge)
    {
        // The wedge's direction travels in the bpm field as +1 or -1, which writeMarking reads as
        // a crescendo when positive. The stop at barTicks makes the hairpin span the whole
        // measure.
        marks.append({Marking::WedgeStart, 0, 1, {}, {}, double(dynamic.wedge), {}});
        marks.append({Marking::WedgeStop, barTicks, 1, {}, {}, 0, {}});
    }
    for (int half = 0; half < 2; ++half)
    {
        const NotationSegment* segment = playedSegment(2 * m + half);
        const int base = half * segmentTicks;
        if (!segment)
        {
            // A silent segment clears the chord shown, so the first chord after the silence is
            // written even if it repeats the last one.
            state.shownChord.reset();
            continue;
        }
        const std::vector<ChordSymbol>& chords = traitsOf(*segment).chords;
        for (qsizetype k = 0; k < segment->chords.size(); ++k)
        {
            const TimedChord& timed = segment->chords[k];
            const ChordSymbol& chord = chords[std::size_t(k)];
            // chords runs parallel to segment->chords. A chord is written only if it starts inside
            // the segment and differs from the one shown last, which is remembered across segments
            // and measures.
            if (timed.tick >= segmentTicks || (state.shownChord && *state.shownChord == chord))
                continue;
            state.shownChord = chord;
            marks.append({Marking::Harmony, base + timed.tick, 1, {}, {}, 0, chord});
        }
        // Pedal marks are collected segment by segment, after the segment's chords and with the
        // same base offset.
        collectPedal(*segment, base, marks);
    }
    // A ritardando (or accelerando) reads as its word where it starts, with
    // one whole tempo for players: the mean of the steps it takes.
    if (nextTempo == 0 && !piece.tempoChanges.isEmpty() && piece.tempoChanges[0].tick < measureStart + barTicks)
    {
        double sum = 0;
        for (const TempoChange& change : piece.tempoChanges)
            sum += beatsPerMinute(change.microsecondsPerQuarter);
        const bool slower = piece.tempoChanges.last().microsecondsPerQuarter > piece.tempo;
        // A change that fell before this measure is placed at the measure's start.
        const int tick = int(std::max<qint64>(piece.tempoChanges[0].tick - measureStart, 0));
        marks.append({Marking::TempoWords, tick, 1, {}, slower ? QStringLiteral("rit.") : QStringLiteral("accel."),
                      double(qRound(sum / double(piece.tempoChanges.size()))), {}});
        // Marks every change as collected, so neither this block nor tempoChangesBefore fires
        // again.
        nextTempo = piece.tempoChanges.size();
    }
    if (last && state.pedalDown)
    {
        // In the last measure a held pedal lifts at finalPedalLift, taken relative to the measure
        // and clamped into it. When finalPedalLift is negative, the pedal lifts at the bar's end.
        const qint64 lift = piece.finalPedalLift >= 0 ? piece.finalPedalLift - measureStart : barTicks;
        marks.append({Marking::PedalStop, int(std::clamp<qint64>(lift, 0, barTicks)), 2, {}, {}, 0, {}});
        state.pedalDown = false;
    }
}

// The sustain pedal as brackets under the lower staff: a lift and a new
// press at one written tick is a change, a notch in the bracket.
void PieceMeasures::collectPedal(const NotationSegment& segment, int base, QList<Marking>& marks)
{
    // The inner loop moves i at least past the pedal event it starts on, so the outer loop always
    // advances.
    for (qsizetype i = 0; i < segment.events.size();)
    {
        if (segment.events[i].kind != NotationEvent::Pedal)
        {
            ++i;
            continue;
        }
        const int tick = segment.events[i].start;
        // The non-note events at one tick form a group. Notes among them are skipped, and any
        // other event at that tick counts with its value.
        bool lifted = false, down = state.pedalDown;
        for (; i < segment.events.size(); ++i)
        {
            const NotationEvent& e = segment.events[i];
            if (e.kind == NotationEvent::Note)
                continue;
            if (e.start != tick)
                break;
            // A value of 64 or more means down. The group's last value decides the final state,
            // and any value below 64 marks a lift within the group.
            down = e.value >= 64;
            lifted |= !down;
        }
        // Ticks past the segment's end are drawn at its end.
        const int at = base + std::min(tick, segmentTicks);
        // A pedal that was down, lifted and went down again makes a change. One that was down and
        // ends up makes a stop, and one that was up and ends down makes a start. A group that
        // leaves an up pedal up, or a down pedal down without a lift, writes nothing.
        if (state.pedalDown && lifted && down)
            marks.append({Marking::PedalChange, at, 2, {}, {}, 0, {}});
        else if (state.pedalDown && lifted)
            marks.append({Marking::PedalStop, at, 2, {}, {}, 0, {}});
        else if (down && !state.pedalDown)
            marks.append({Marking::PedalStart, at, 2, {}, {}, 0, {}});
        state.pedalDown = down;
    }
}

SpelledPitch PieceMeasures::writtenPitch(const NotationSegment& segment, const NotationEvent& e) const
{
    const SpelledPitch moved = transposePitch(e.pitch, interval);
    // The chord in force is the last chord, in list order, whose tick is at or before the note. A
    // note before every chord falls back to the first chord, and only a segment without chords
    // leaves the pitch as transposed.
    const TimedChord* inForce = segment.chords.isEmpty() ? nullptr : &segment.chords.first();
    for (const TimedChord& timed : segment.chords)
        if (timed.tick <= e.start)
            inForce = &timed;
    return inForce ? spellInChord(moved, transposeChord(inForce->chord, interval)) : moved;
}

const PieceMeasures::SegmentTraits& PieceMeasures::traitsOf(const NotationSegment& segment)
{
    // segment must be an element of notation.segments, because its position in that array indexes
    // the cache.
    const std::size_t index = std::size_t(&segment - notation.segments.constData());
    // The cache is sized only at the first call, so the references it hands out stay valid as
    // later segments fill in.
    if (traits.empty())
        traits.resize(std::size_t(notation.segments.size()));
    if (!traits[index])
    {
        SegmentTraits t;
        for (const TimedChord& timed : segment.chords)
        {
            t.chords.push_back(transposeChord(timed.chord, interval));
            // firstChord is the first chord starting within the segment. Chords at or past
            // segmentTicks still go into chords, so the indices keep matching segment->chords.
            if (timed.tick < segmentTicks && !t.firstChord)
                t.firstChord = t.chords.back();
        }
        for (const NotationEvent& e : segment.events)
        {
            // One pitch per event, empty for non-notes, keeps pitches aligned with the events for
            // collectNotes.
            t.pitches.push_back(e.kind == NotationEvent::Note ? writtenPitch(segment, e) : SpelledPitch{});
            // Staff 2 goes to the lower range and any other staff to the upper. Only notes
            // starting inside the segment count for the ranges. positions takes every note, and
            // reading uses it for the carried accidentals.
            if (e.kind == NotationEvent::Note && e.start < segmentTicks)
                t.staves[e.staff == 2 ? 1 : 0].take(t.pitches.back().staffPosition());
            if (e.kind == NotationEvent::Note)
                t.positions.push_back(t.pitches.back().staffPosition());
        }
        traits[index] = std::move(t);
    }
    return *traits[index];
}

// The small fields folded into one number; the words, chord and accidentals
// hashed only where there are any (every measure is hashed).
size_t qHash(const MeasureReading& r, size_t seed) noexcept
{
    // Bit layout: the first segment fills bits 0 to 31 and the second segment's low 16 bits fill
    // 32 to 47. The chord flags take bits 48 and 49 and the pedal takes 50. The level takes 4 bits
    // from 51 and the wedge plus one (0 to 2) takes bits from 55. The two clefs start at 57 and
    // 60. A silent segment's -1 hashes as all ones in its part.
    const quint64 small = quint64(quint32(r.segments[0])) | quint64(quint32(r.segments[1]) & 0xffff) << 32 |
                          quint64(r.firstChordShown.value_or(false)) << 48 |
                          quint64(r.firstChordShown.has_value()) << 49 | quint64(r.pedalDown) << 50 |
                          quint64(r.dynamic.level & 0xf) << 51 | quint64(r.dynamic.wedge + 1) << 55 |
                          quint64(r.carry[0].clef) << 57 | quint64(r.carry[1].clef) << 60;
    seed = qHash(small, seed);
    // Empty ranges, an empty rehearsal, an absent passed chord and empty accidentals are skipped.
    // Two equal readings have these fields equally empty, so they still hash alike.
    for (const StaffRange& p : r.phrase)
        if (!p.isEmpty())
            seed = qHashMulti(seed, p.low, p.high);
    if (!r.rehearsal.isEmpty())
        seed = qHash(r.rehearsal, seed);
    if (r.passedChord)
        seed = qHash(*r.passedChord, seed);
    for (const StaffCarry& c : r.carry)
        if (!c.altered.isEmpty())
            seed = qHash(c, seed);
    return seed;
}

MeasureReading PieceMeasures::reading(qsizetype m)
{
    MeasureReading r;
    // Halves past the piece's segments keep -1.
    for (int half = 0; half < 2; ++half)
        if (2 * m + half < piece.segments.size())
            r.segments[half] = piece.segments[2 * m + half];
    r.rehearsal = piece.rehearsals.value(m);
    // The staves' note ranges are gathered only at a phrase's start, over every segment up to the
    // phrase's end. Readings of other measures leave them empty.
    if (phraseStarts(m))
        for (qsizetype k = 2 * m; k < 2 * (m + phrases[phraseOf(m)].measures); ++k)
            if (const NotationSegment* segment = playedSegment(k))
                for (int staff = 0; staff < 2; ++staff)
                    r.phrase[staff].take(traitsOf(*segment).staves[staff]);

    const SegmentTraits* played[2] = {nullptr, nullptr};
    for (int half = 0; half < 2; ++half)
        if (const NotationSegment* segment = playedSegment(2 * m + half))
            played[half] = &traitsOf(*segment);
    // A silent first half forgets the chord shown; else the first chord met decides.
    const std::optional<ChordSymbol>* first = nullptr;
    // The search stops at the first silent half, so a second half's chord counts only after a
    // played first half that has no chord.
    for (int half = 0; half < 2 && !first; ++half)
        if (!played[half])
            break;
        else if (played[half]->firstChord)
            first = &played[half]->firstChord;
    // There are three outcomes. If a first chord is found, the flag says whether it is the one
    // already shown. If the first half is played but no chord decides, the shown chord passes on.
    // If the first half is silent, both stay empty.
    if (first)
        r.firstChordShown = state.shownChord == *first;
    else if (played[0])
        r.passedChord = state.shownChord;
    r.dynamic = phraseDynamic(m);
    r.pedalDown = state.pedalDown;
    // Of the previous measure's accidentals, those at positions its notes take.
    const auto takes = [&played](int position) {
        return std::any_of(std::begin(played), std::end(played), [position](const SegmentTraits* t) {
            return t && std::find(t->positions.begin(), t->positions.end(), position) != t->positions.end();
        });
    };
    // Only accidentals at positions this measure's notes use are kept, so measures that differ
    // only in carried accidentals that touch none of their notes read alike.
    for (int staff = 0; staff < 2; ++staff)
    {
        r.carry[staff] = state.carry[staff];
        QMap<int, int>& altered = r.carry[staff].altered;
        for (auto it = altered.begin(); it != altered.end();)
            it = takes(it.key()) ? std::next(it) : altered.erase(it);
    }
    return r;
}
