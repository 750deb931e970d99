#include "ScoreWriter.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "KeptBytes.h"
#include "MeasureLayout.h"
#include "OutputBlocks.h"
#include "PieceMeasures.h"
#include "ScoreElements.h"
#include "ScoreHeader.h"
#include "ScoreMarkings.h"

using namespace std::literals;

namespace
{
void appendNumber(Blocks& blocks, qsizetype number)
{
    char* at = blocks.room(20);
    blocks.wrote(std::to_chars(at, at + 20, number).ptr);
}

}

class ScoreStream
{
    // The model's records hash as Qt's containers would hash them. Not
    // declared noexcept, so that the map keeps each key's hash beside it:
    // else it hashes again every key it passes in a bucket, reaching into the
    // key's lists.
    struct ByQHash
    {
        template <typename T>
        std::size_t operator()(const T& value) const
        {
            return qHash(value);
        }
    };
    template <typename Key, typename Value>
    using HashMap = std::unordered_map<Key, Value, ByQHash>;

    const std::size_t maxRecurringBytes; // measures
    const std::size_t maxLinesBytes;     // markings
    const std::size_t maxLayoutBytes;    // layouts, and as many of voices

public:
    ScoreStream(QIODevice& device, const ScorePiece& played, const TemplateNotation& notation, std::size_t copies)
        : maxRecurringBytes(copies), maxLinesBytes(copies / 8), maxLayoutBytes(copies / 8), blocks(device),
          xml(&written), piece(played), measures(played, notation)
    {
        // Room for a copy of most measures at once: a map that grows visits
        // every key it holds again.
        if (copies > 0)
        {
            const qsizetype expected = std::min<qsizetype>(measureCount, 1 << 14);
            recurring.reserve(expected);
            layouts.reserve(expected / 2);
            voices.reserve(expected / 4);
        }
    }

    // Writes the next measure (the header before the first, the end after
    // the last); false once all is written or a write failed.
    bool next()
    {
        if (done)
            return false;
        if (nextMeasure == 0)
            writeStart();
        passed = writeMeasure(nextMeasure, nextMeasure + 1 == measureCount);
        ++nextMeasure;
        if (passed && nextMeasure == measureCount)
        {
            xml.writeEndDocument();
            endLine();
            blocks.append(written);
            passed = blocks.pass(true);
        }
        done = !passed || nextMeasure == measureCount;
        return !done;
    }

    bool failed() const { return !passed; }

private:
    void writeStart()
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
    }

    // Only where the writer has closed every tag it opened.
    void endLine() { written += u'\n'; }

    // Encodes what the writer wrote into the block; returns where it starts.
    std::size_t flushWritten()
    {
        if (written.isEmpty())
            return blocks.size();
        const std::size_t at = blocks.append(written);
        written.truncate(0);
        return at;
    }

    // What a measure's body reads: its reading, and whether a phrase (and a
    // system) starts with it.
    using RecurrenceKey = std::pair<MeasureReading, bool>;

    struct Recurring
    {
        std::string_view body; // after the start tag and line break, kept in `kept`
        MeasureState after;
    };

    // The walk goes round a few hundred template segments, so the same two
    // segments often meet in the same state: such a measure reads as before
    // but for its number and line break, and the rest of its bytes is copied
    // instead of written again. The first measure, the last, and those with
    // tempo changes are always written. The copies kept are limited, so that
    // a long score takes no more memory than a short one.
    bool writeMeasure(qsizetype m, bool last)
    {
        flushWritten();
        const qint64 end = qint64(m + 1) * barTicks;
        const bool mayRecur = m > 0 && !last && !measures.tempoChangesBefore(end);
        const MeasureReading reading = measures.reading(m);
        if (m > 0)
            writeMeasureStart(m);
        const std::size_t bodyAt = blocks.size();
        RecurrenceKey key;
        if (mayRecur)
        {
            key = {reading, measures.phraseStarts(m)};
            const auto found = recurring.find(key);
            if (found != recurring.end())
            {
                blocks.append(found->second.body);
                measures.state = found->second.after;
                return blocks.pass();
            }
        }
        composeMeasure(m, last, reading);
        flushWritten();
        if (mayRecur && recurringBytes < maxRecurringBytes)
        {
            const std::string_view body = blocks.since(bodyAt);
            recurringBytes += body.size() + sizeof(RecurrenceKey) + sizeof(Recurring);
            if (const auto copy = kept.keep(body))
                recurring.emplace(std::move(key), Recurring{*copy, measures.state});
        }
        return blocks.pass();
    }

    // <measure number="12">, and the line break before it if any, as bytes.
    void writeMeasureStart(qsizetype m)
    {
        blocks.append("<measure number=\""sv);
        appendNumber(blocks, m + 1);
        blocks.append("\">"sv);
        if (const LineBreak brk = measures.lineBreakBefore(m); brk != LineBreak::None)
        {
            const bool page = brk == LineBreak::Page;
            writeSame(lineBreakLines[page], [&] { writeLineBreak(xml, page); });
        }
    }

    // `reading` is measure `m`'s, as the state stands before it.
    void composeMeasure(qsizetype m, bool last, const MeasureReading& reading)
    {
        QList<Marking> marks;
        marks.reserve(16);
        measures.collect(m, last, marks);
        std::stable_sort(marks.begin(), marks.end(),
                         [](const Marking& a, const Marking& b) { return a.tick < b.tick; });
        MeasureLayout layout = laidOut(m, reading, {pedalHeld(marks, reading.pedalDown), measures.phraseStarts(m),
                                                    {reading.phrase[0], reading.phrase[1]}});
        if (last && piece.finalPedalLift >= 0)
            holdFinalChord(layout, std::min<qint64>(piece.segments.size() - 2 * m, 2) * segmentTicks);
        appendClefMarkings(layout, measures.state.carry, last, marks);
        QList<Anchor> anchors = anchorMarkings(marks, layout);

        // The first measure's start tag also closes the part's, which the
        // writer holds open; the others' are written before (writeMeasureStart).
        if (m == 0)
        {
            xml.writeStartElement(QStringLiteral("measure"));
            xml.writeAttribute(QStringLiteral("number"), QString::number(m + 1));
            xml.writeCharacters(QString()); // closes the start tag: notes may be copied in after it
            // A clef the first notes take at once is the opening clef.
            StaffClef opening[2] = {StaffClef::Treble, StaffClef::Bass};
            for (qsizetype k = 0; k < marks.size(); ++k)
                if (marks[k].kind == Marking::Clef && marks[k].tick == 0)
                    opening[marks[k].staff - 1] = marks[k].clef;
            for (qsizetype k = marks.size() - 1; k >= 0; --k)
                if (marks[k].kind == Marking::Clef && marks[k].tick == 0)
                    marks.removeAt(k), anchors.removeAt(k);
            writeFirstAttributes(xml, measures.interval.fifths, opening);
            endLine();
        }
        for (qsizetype v = 0; v < layout.voices.size(); ++v)
        {
            const VoiceLine& line = layout.voices[v];
            if (v > 0)
                writeSame(backupLine, [&] {
                    xml.writeStartElement(QStringLiteral("backup"));
                    xml.writeTextElement(QStringLiteral("duration"), divisions(barTicks));
                    xml.writeEndElement();
                });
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
        if (m == 0)
        {
            xml.writeEndElement();
            endLine();
        }
        else
        {
            flushWritten();
            blocks.append("</measure>\n"sv);
        }
    }

    // What a measure's layout is made from: its two template segments (which
    // give its notes), the carry of the staves as its notes read it, and its
    // setting; the piece's key is the same throughout.
    struct LayoutKey
    {
        int segments[2];
        StaffCarry carry[2];
        MeasureSetting setting;
        bool operator==(const LayoutKey&) const = default;
    };
    friend size_t qHash(const LayoutKey& k, size_t seed = 0) noexcept
    {
        seed = qHashMulti(seed, k.segments[0], k.segments[1], int(k.carry[0].clef) | int(k.carry[1].clef) << 4);
        for (const StaffCarry& c : k.carry)
            if (!c.altered.isEmpty())
                seed = qHash(c, seed);
        return qHash(k.setting, seed);
    }
    struct Layout
    {
        MeasureLayout layout;
        StaffCarry after[2];
    };

    // The voices of a measure (before clefs and accidentals), by what they
    // are made from: its two template segments and where the pedal holds.
    struct VoicesKey
    {
        int segments[2];
        QList<HeldSpan> pedal;
        bool operator==(const VoicesKey&) const = default;
    };
    friend size_t qHash(const VoicesKey& k, size_t seed = 0) noexcept
    {
        seed = qHashMulti(seed, k.segments[0], k.segments[1]);
        for (const HeldSpan& h : k.pedal)
            seed = qHashMulti(seed, h.start, h.end);
        return seed;
    }

    static std::size_t layoutSize(const MeasureLayout& layout)
    {
        std::size_t size = 0;
        for (const VoiceLine& line : layout.voices)
            for (const Element& e : line.elements)
                size += sizeof(Element) + sizeof(WrittenNote) * std::size_t(e.notes.size());
        return size;
    }

    // Pairs of segments recur in the same setting more often than whole
    // measures do (which also read the chord, dynamic and line break), and
    // their layout is copied too; in another setting or carry, their voices
    // still are, and take only their clefs and accidentals anew.
    MeasureLayout laidOut(qsizetype m, const MeasureReading& reading, const MeasureSetting& setting)
    {
        LayoutKey key{{reading.segments[0], reading.segments[1]}, {reading.carry[0], reading.carry[1]}, setting};
        const auto found = layouts.find(key);
        if (found != layouts.end())
        {
            for (int staff = 0; staff < 2; ++staff)
                measures.state.carry[staff] = found->second.after[staff];
            return found->second.layout;
        }
        MeasureLayout layout = voicesOf(m, {{reading.segments[0], reading.segments[1]}, setting.pedal});
        engraveStaves(layout, measures.interval.fifths, measures.state.carry, setting);
        if (layoutBytes < maxLayoutBytes)
        {
            layoutBytes += layoutSize(layout) + sizeof(LayoutKey) + sizeof(Layout);
            layouts.emplace(std::move(key), Layout{layout, {measures.state.carry[0], measures.state.carry[1]}});
        }
        return layout;
    }

    MeasureLayout voicesOf(qsizetype m, VoicesKey key)
    {
        const auto found = voices.find(key);
        if (found != voices.end())
            return found->second;
        QList<MeasureNote> notes;
        measures.collectNotes(m, notes);
        MeasureLayout layout = voicesOfMeasure(std::move(notes), key.pedal);
        if (voicesBytes < maxLayoutBytes)
        {
            voicesBytes += layoutSize(layout) + sizeof(VoicesKey) + sizeof(MeasureLayout);
            voices.emplace(std::move(key), layout);
        }
        return layout;
    }

    // An ending's final chord rings on after the last bar until the pedal
    // lifts: a fermata over the notes that sound up to the piece's end.
    static void holdFinalChord(MeasureLayout& layout, qint64 pieceEnd)
    {
        for (VoiceLine& line : layout.voices)
            for (Element& e : line.elements)
                e.fermata = !e.isRest() && e.start + e.duration == pieceEnd;
    }

    // Appends `line`, written by `write` the first time. No tag may be open
    // when it is called.
    template <typename Write>
    void writeSame(std::string& line, const Write& write)
    {
        flushWritten();
        if (line.empty())
        {
            write();
            endLine();
            line = blocks.since(flushWritten());
        }
        else
            blocks.append(line);
    }

    // Markings recur (pedal marks most): each is written once, then copied.
    void writeMarkingLine(const Marking& m, int offset)
    {
        copyOrWrite(markingsWritten, markingWriting(m, offset), [this](const MarkingWriting& w) {
            writeMarking(xml, w);
        });
    }

    // Appends what `write` writes from `what`, or its copy when the same was
    // written before. No tag may be open when it is called.
    template <typename What, typename Write>
    void copyOrWrite(HashMap<What, std::string>& lines, What what, const Write& write)
    {
        flushWritten();
        const auto found = lines.find(what);
        if (found != lines.end())
        {
            blocks.append(found->second);
            return;
        }
        write(what);
        endLine();
        const std::string_view line = blocks.since(flushWritten());
        if (linesWrittenBytes < maxLinesBytes)
        {
            linesWrittenBytes += sizeof(What) + line.size();
            lines.emplace(std::move(what), std::string(line));
        }
    }

    // Notes are written as bytes, straight into the block: no tag is left
    // open between the elements of a measure (see composeMeasure), so they
    // land where the stream writer would write them.
    void writeElement(const Element& e, const VoiceLine& line)
    {
        flushWritten();
        blocks.wrote(writeElementNotes(blocks.room(elementRoom(e)), e, line));
    }

    Blocks blocks;
    QString written; // what the writer wrote since it was last encoded
    QXmlStreamWriter xml;
    const ScorePiece& piece;
    PieceMeasures measures;
    const qsizetype measureCount = std::max<qsizetype>(1, (piece.segments.size() + 1) / 2);
    qsizetype nextMeasure = 0;
    bool passed = true;
    bool done = false;
    KeptBytes kept{maxRecurringBytes};
    HashMap<RecurrenceKey, Recurring> recurring;
    HashMap<LayoutKey, Layout> layouts;
    HashMap<VoicesKey, MeasureLayout> voices;
    std::string backupLine;
    std::string lineBreakLines[2]; // a system's, a page's
    std::size_t layoutBytes = 0;
    std::size_t voicesBytes = 0;
    std::size_t recurringBytes = 0;
    // Markings as written, each a line, by what they are written from.
    HashMap<MarkingWriting, std::string> markingsWritten;
    std::size_t linesWrittenBytes = 0;
};

ScoreWriting::ScoreWriting(QIODevice& device, const ScorePiece& piece, const TemplateNotation& notation,
                           std::size_t copies)
    : stream(std::make_unique<ScoreStream>(device, piece, notation, copies))
{}

ScoreWriting::~ScoreWriting() = default;

bool ScoreWriting::next()
{
    return stream->next();
}

bool ScoreWriting::failed() const
{
    return stream->failed();
}

bool writeScore(QIODevice& device, const ScorePiece& piece, const TemplateNotation& notation, std::size_t copies)
{
    ScoreWriting writing(device, piece, notation, copies);
    while (writing.next())
    {
    }
    return !writing.failed();
}
