#include "ScoreWriter.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MeasureLayout.h"
#include "OutputBlocks.h"
#include "ScoreElements.h"
#include "ScoreHeader.h"
#include "ScoreMarkings.h"

namespace
{
constexpr int segmentTicks = measureTicks / 2; // two output segments make a measure

double beatsPerMinute(int microsecondsPerQuarter)
{
    return 60000000.0 / std::max(microsecondsPerQuarter, 1);
}

// ---------------------------------------------------------------- writing
// What a measure's writing reads besides its two segments, and changes.
struct State
{
    StaffCarry carry[2] = {{StaffClef::Treble, {}}, {StaffClef::Bass, {}}};
    std::optional<ChordSymbol> shownChord;
    QString shownDynamic;
    bool pedalDown = false;
};

class ScoreStream
{
    const std::size_t maxRecurringBytes; // measures
    const std::size_t maxLinesBytes;     // notes and markings

public:
    ScoreStream(QIODevice& device, const ScorePiece& piece, const TemplateNotation& notation, std::size_t copies)
        : maxRecurringBytes(copies), maxLinesBytes(copies / 8), blocks(device), xml(&written), piece(piece),
          notation(notation), interval(intervalForTransposition(piece.transposition))
    {}

    bool write()
    {
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(1);
        // Written into a string, the writer leaves the encoding out of the
        // declaration; the bytes are UTF-8, and the declaration says so.
        written = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        xml.writeDTD(QStringLiteral(
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">"));
        xml.writeStartElement(QStringLiteral("score-partwise"));
        xml.writeAttribute(QStringLiteral("version"), QStringLiteral("4.0"));
        writeScoreHeader(xml, piece);
        xml.writeStartElement(QStringLiteral("part"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("P1"));
        // The measures, nearly all of the score, without the writer's
        // indentation, which would take it a call per level before every
        // element: a line per note, direction and measure end instead.
        xml.setAutoFormatting(false);
        const qsizetype measures = std::max<qsizetype>(1, (piece.segments.size() + 1) / 2);
        bool passed = true;
        for (qsizetype m = 0; m < measures && passed; ++m)
            passed = writeMeasure(m, m + 1 == measures);
        xml.writeEndDocument();
        endLine();
        blocks.append(written);
        return passed && blocks.pass(true);
    }

private:
    // Only where the writer has closed every tag it opened.
    void endLine() { written += u'\n'; }

    const NotationSegment* playedSegment(qsizetype k) const
    {
        if (k >= piece.segments.size())
            return nullptr;
        const int index = piece.segments[k];
        return index >= 0 && index < notation.segments.size() ? &notation.segments[index] : nullptr;
    }

    // The notes of the measure and what stands beside them.
    void collect(qsizetype m, bool last, QList<MeasureNote>& notes, QList<Marking>& marks)
    {
        const qint64 measureStart = qint64(m) * measureTicks;
        if (m == 0)
            marks.append({Marking::Metronome, 0, 1, {}, {}, beatsPerMinute(piece.tempo), {}});
        for (int half = 0; half < 2; ++half)
        {
            const NotationSegment* segment = playedSegment(2 * m + half);
            const int base = half * segmentTicks;
            if (!segment)
            {
                current.shownChord.reset();
                continue;
            }
            if (segment->dynamic != current.shownDynamic)
            {
                current.shownDynamic = segment->dynamic;
                marks.append({Marking::Dynamic, base, 1, {}, segment->dynamic, 0, {}});
            }
            for (const TimedChord& timed : segment->chords)
            {
                const ChordSymbol chord = transposeChord(timed.chord, interval);
                if (timed.tick >= segmentTicks || (current.shownChord && *current.shownChord == chord))
                    continue;
                current.shownChord = chord;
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
            if (change.tick >= measureStart + measureTicks)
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
        if (last && current.pedalDown)
        {
            const qint64 lift = piece.finalPedalLift >= 0 ? piece.finalPedalLift - measureStart : measureTicks;
            marks.append({Marking::PedalStop, int(std::clamp<qint64>(lift, 0, measureTicks)), 2, {}, {}, 0, {}});
            current.pedalDown = false;
        }
    }

    // The sustain pedal as brackets under the lower staff: a lift and a new
    // press at one written tick is a change, written as stop and start.
    void collectPedal(const NotationSegment& segment, int base, QList<Marking>& marks)
    {
        for (qsizetype i = 0; i < segment.events.size();)
        {
            if (segment.events[i].kind != NotationEvent::Pedal)
            {
                ++i;
                continue;
            }
            const int tick = segment.events[i].start;
            bool lifted = false, down = current.pedalDown;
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
            if (current.pedalDown && lifted)
                marks.append({Marking::PedalStop, at, 2, {}, {}, 0, {}});
            if (down && (lifted || !current.pedalDown))
                marks.append({Marking::PedalStart, at, 2, {}, {}, 0, {}});
            current.pedalDown = down;
        }
    }

    struct Recurring
    {
        std::string bytes;        // without the measure's number
        std::size_t numberAt = 0; // where the number stands
        State after;
    };

    // What a template segment's measures depend on: its first chord symbol
    // and the staff positions of its notes, in the piece's key.
    struct SegmentTraits
    {
        std::optional<ChordSymbol> firstChord;
        std::vector<int> positions;
    };

    const SegmentTraits& traitsOf(const NotationSegment& segment)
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

    // The measure's two segments and as much of the state it starts from as
    // its writing reads, as bytes: whether the chord symbol and dynamic shown
    // last are those it begins with (all of them where it passes them on),
    // the clefs and pedal, and the accidentals of the previous measure at the
    // staff positions of its notes.
    std::string recurrenceKey(qsizetype m)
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
            put(current.shownChord == *first);
        else if (played[0] && current.shownChord)
        {
            for (const SpelledPitch& p : {current.shownChord->root, current.shownChord->bass})
                put(p.letter), put(p.alter);
            put(current.shownChord->hasBass);
            putText(current.shownChord->kind);
        }
        const NotationSegment* firstPlayed = segments[0] ? segments[0] : segments[1];
        if (firstPlayed)
            put(current.shownDynamic == firstPlayed->dynamic);
        else
            putText(current.shownDynamic);

        put(current.pedalDown);
        for (const StaffCarry& staff : current.carry)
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

    // The walk goes round a few hundred template segments, so the same two
    // segments often meet in the same state: such a measure reads as before
    // but for its number, and its bytes are copied instead of written again.
    // The first measure, the last, and those with tempo changes are always
    // written. The copies kept are limited, so that a long score takes no
    // more memory than a short one.
    bool writeMeasure(qsizetype m, bool last)
    {
        blocks.append(written);
        written.truncate(0);
        const qint64 end = qint64(m + 1) * measureTicks;
        const bool mayRecur = m > 0 && !last &&
                              (nextTempo >= piece.tempoChanges.size() || piece.tempoChanges[nextTempo].tick >= end);
        std::string key;
        if (mayRecur)
        {
            key = recurrenceKey(m);
            const auto found = recurring.find(key);
            if (found != recurring.end())
            {
                const Recurring& r = found->second;
                blocks.append(std::string_view(r.bytes).substr(0, r.numberAt));
                blocks.append(std::string_view(QByteArray::number(m + 1)));
                blocks.append(std::string_view(r.bytes).substr(r.numberAt));
                current = r.after;
                return blocks.pass();
            }
        }
        composeMeasure(m, last);
        const std::string_view bytes = blocks.since(blocks.append(written));
        written.truncate(0);
        if (mayRecur && recurringBytes < maxRecurringBytes)
        {
            // The start tag's first attribute is the number: <measure number="12">.
            const std::size_t numberAt = bytes.find('"') + 1;
            const std::size_t numberEnd = bytes.find('"', numberAt);
            std::string copy(bytes.substr(0, numberAt));
            copy.append(bytes.substr(numberEnd));
            recurringBytes += copy.size() + key.size();
            recurring.emplace(std::move(key), Recurring{std::move(copy), numberAt, current});
        }
        return blocks.pass();
    }

    void composeMeasure(qsizetype m, bool last)
    {
        QList<MeasureNote> notes;
        QList<Marking> marks;
        collect(m, last, notes, marks);
        MeasureLayout layout = layoutMeasure(std::move(notes), interval.fifths, current.carry);
        if (last && piece.finalPedalLift >= 0)
            holdFinalChord(layout, std::min<qint64>(piece.segments.size() - 2 * m, 2) * segmentTicks);
        for (const ClefChange& change : layout.clefChanges)
        {
            if (change.from == StaffClef::Treble8va || change.from == StaffClef::Bass8vb)
                marks.append({Marking::OctaveStop, change.tick, change.staff, change.from, {}, 0, {}});
            if (ledgerBaseClef(change.from) != ledgerBaseClef(change.to))
                marks.append({Marking::Clef, change.tick, change.staff, change.to, {}, 0, {}});
            if (change.to == StaffClef::Treble8va || change.to == StaffClef::Bass8vb)
                marks.append({Marking::OctaveStart, change.tick, change.staff, change.to, {}, 0, {}});
        }
        if (last)
            for (int staff = 1; staff <= 2; ++staff)
            {
                const StaffClef clef = current.carry[staff - 1].clef;
                if (clef == StaffClef::Treble8va || clef == StaffClef::Bass8vb)
                    marks.append({Marking::OctaveStop, measureTicks, staff, clef, {}, 0, {}});
            }
        std::stable_sort(marks.begin(), marks.end(), [](const Marking& a, const Marking& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.kind < b.kind;
        });
        QList<Anchor> anchors;
        for (const Marking& mark : marks)
            anchors.append(anchorFor(mark, layout));

        xml.writeStartElement(QStringLiteral("measure"));
        xml.writeAttribute(QStringLiteral("number"), QString::number(m + 1));
        xml.writeCharacters(QString()); // closes the start tag: notes may be copied in after it
        if (m == 0)
        {
            writeFirstAttributes(xml, interval.fifths);
            endLine();
        }
        for (qsizetype v = 0; v < layout.voices.size(); ++v)
        {
            const VoiceLine& line = layout.voices[v];
            if (v > 0)
            {
                xml.writeStartElement(QStringLiteral("backup"));
                xml.writeTextElement(QStringLiteral("duration"), divisions(measureTicks));
                xml.writeEndElement();
                endLine();
            }
            for (qsizetype e = 0; e <= line.elements.size(); ++e)
            {
                for (qsizetype k = 0; k < marks.size(); ++k)
                    if (anchors[k].voice == v && anchors[k].element == e)
                        writeMarkingLine(marks[k], anchors[k].offset);
                if (e < line.elements.size())
                    writeElement(line.elements[e], line);
            }
        }
        if (last)
        {
            xml.writeStartElement(QStringLiteral("barline"));
            xml.writeAttribute(QStringLiteral("location"), QStringLiteral("right"));
            xml.writeTextElement(QStringLiteral("bar-style"), QStringLiteral("light-heavy"));
            xml.writeEndElement();
            endLine();
        }
        xml.writeEndElement();
        endLine();
    }

    // An ending's final chord rings on after the last bar until the pedal
    // lifts: a fermata over the notes that sound up to the piece's end.
    static void holdFinalChord(MeasureLayout& layout, qint64 pieceEnd)
    {
        for (VoiceLine& line : layout.voices)
            for (Element& e : line.elements)
                e.fermata = !e.isRest() && e.start + e.duration == pieceEnd;
    }

    // Markings recur as notes do (pedal marks most), and are copied alike.
    void writeMarkingLine(const Marking& m, int offset)
    {
        std::string key;
        const auto put = [&key](std::int64_t value) {
            key.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        double bpm = m.bpm;
        std::int64_t bpmBits = 0;
        std::memcpy(&bpmBits, &bpm, sizeof bpm);
        put(m.kind), put(m.staff), put(int(m.clef)), put(offset), put(bpmBits);
        put(m.chord.root.letter), put(m.chord.root.alter), put(m.chord.hasBass), put(m.chord.bass.letter);
        put(m.chord.bass.alter);
        for (const QString& text : {m.text, m.chord.kind})
        {
            put(text.size());
            key.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2);
        }
        copyOrWrite(std::move(key), [&] { writeMarking(xml, m, offset); });
    }

    // Appends what `write` writes, or its copy when the same `key` was
    // written before. No tag may be open when it is called.
    template <typename Write>
    void copyOrWrite(std::string key, const Write& write)
    {
        const auto found = linesWritten.find(key);
        if (found != linesWritten.end())
        {
            written += found->second;
            return;
        }
        const qsizetype from = written.size();
        write();
        endLine();
        if (linesWrittenBytes < maxLinesBytes)
        {
            QString line = written.sliced(from);
            linesWrittenBytes += key.size() + std::size_t(line.size()) * 2;
            linesWritten.emplace(std::move(key), std::move(line));
        }
    }

    // Everything a <note> element is written from.
    static std::string noteKey(const Element& e, const WrittenNote* n, const VoiceLine& line, qsizetype i)
    {
        std::string key;
        const auto put = [&key](std::intptr_t value) {
            key.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        put(e.duration), put(std::intptr_t(e.type)), put(line.number), put(std::intptr_t(line.stem)), put(line.staff);
        put(i > 0), put(e.hidden), put(e.measureRest), put(e.dotted), put(e.triplet), put(e.fermata);
        put(e.tupletStart), put(e.tupletStop), put(e.tupletBracket), put(int(e.beams[0])), put(int(e.beams[1]));
        if (n)
        {
            put(n->pitch.letter), put(n->pitch.alter), put(n->pitch.octave), put(n->tieStop), put(n->tieStart);
            put(std::intptr_t(n->accidental)), put(n->cautionary);
        }
        return key;
    }

    // A piece holds a few thousand different notes, each written many
    // times: the writer writes each once, and its text is copied after. No
    // tag is left open between the elements of a measure (see
    // composeMeasure), so the copy lands where the writer would write it.
    void writeElement(const Element& e, const VoiceLine& line)
    {
        const qsizetype count = std::max<qsizetype>(1, e.notes.size());
        for (qsizetype i = 0; i < count; ++i)
        {
            const WrittenNote* n = e.isRest() ? nullptr : &e.notes[i];
            copyOrWrite(noteKey(e, n, line, i), [&] { writeNote(xml, e, n, line, i); });
        }
    }

    Blocks blocks;
    QString written; // what the writer wrote since it was last encoded
    QXmlStreamWriter xml;
    const ScorePiece& piece;
    const TemplateNotation& notation;
    const SpelledInterval interval;
    State current;
    qsizetype nextTempo = 0;
    std::unordered_map<std::string, Recurring> recurring;
    std::size_t recurringBytes = 0;
    std::vector<std::optional<SegmentTraits>> traits; // per template segment, when met
    // Notes and markings as written, each a line, by what they are written from.
    std::unordered_map<std::string, QString> linesWritten;
    std::size_t linesWrittenBytes = 0;
};
}

bool writeScore(QIODevice& device, const ScorePiece& piece, const TemplateNotation& notation, std::size_t copies)
{
    return ScoreStream(device, piece, notation, copies).write();
}
