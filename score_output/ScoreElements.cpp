/*
 * Writes MusicXML for a two-staff part in 4/4. The opening attributes, line and page breaks, clef
 * changes, directions and chord symbols go through QXmlStreamWriter. Notes are written as raw
 * bytes by NoteBytes into a buffer the caller reserves: the caller sizes it with elementRoom, then
 * calls writeElementNotes, which returns where the next element's bytes begin. Durations and
 * offsets share one unit, ticks divided by ticksPerDivision, which divisions also gives for the
 * quarter declared in the attributes.
 */
#include "ScoreElements.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

using namespace std::literals;

namespace
{
QString decimal(double value)
{
    // Writes six decimals, then drops the trailing zeros and a bare point: 112.5 gives 112.500000
    // and then 112.5, and 120 gives 120.
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

void writeClef(QXmlStreamWriter& xml, int staff, StaffClef clef)
{
    const bool treble = ledgerBaseClef(clef) == StaffClef::Treble;
    xml.writeStartElement(QStringLiteral("clef"));
    xml.writeAttribute(QStringLiteral("number"), QString::number(staff));
    xml.writeTextElement(QStringLiteral("sign"), treble ? QStringLiteral("G") : QStringLiteral("F"));
    xml.writeTextElement(QStringLiteral("line"), treble ? QStringLiteral("2") : QStringLiteral("4"));
    xml.writeEndElement();
}

// Leaves three elements open: direction, direction-type and the kind. Attributes and content
// written next therefore land on the kind element, and endDirection must close them.
void startDirection(QXmlStreamWriter& xml, const char* placement, const char* kind)
{
    xml.writeStartElement(QStringLiteral("direction"));
    xml.writeAttribute(QStringLiteral("placement"), QLatin1String(placement));
    xml.writeStartElement(QStringLiteral("direction-type"));
    xml.writeStartElement(QLatin1String(kind));
}

// Closes the two inner elements, then adds the offset (left out at 0), the staff, and a sound
// tempo only for a positive bpm, in the order MusicXML places them after direction-type. Finally
// it closes direction.
void endDirection(QXmlStreamWriter& xml, int offset, int staff, double bpm = 0)
{
    xml.writeEndElement();  // the direction-type's content
    xml.writeEndElement();  // direction-type
    if (offset)
        xml.writeTextElement(QStringLiteral("offset"), divisions(offset));
    xml.writeTextElement(QStringLiteral("staff"), QString::number(staff));
    if (bpm > 0)
    {
        xml.writeEmptyElement(QStringLiteral("sound"));
        xml.writeAttribute(QStringLiteral("tempo"), decimal(bpm));
    }
    xml.writeEndElement();
}

void writeStepAndAlter(QXmlStreamWriter& xml, const char* prefix, const SpelledPitch& p)
{
    // Any prefix other than root writes the bass elements. An alter of 0 is left out.
    const bool root = prefix == QLatin1String("root");
    const QString step(QLatin1Char(letterName(p.letter)));
    xml.writeTextElement(root ? QStringLiteral("root-step") : QStringLiteral("bass-step"), step);
    if (p.alter)
        xml.writeTextElement(root ? QStringLiteral("root-alter") : QStringLiteral("bass-alter"),
                             QString::number(p.alter));
}

void writeHarmony(QXmlStreamWriter& xml, const ChordSymbol& chord, int offset, int staff)
{
    xml.writeStartElement(QStringLiteral("harmony"));
    xml.writeStartElement(QStringLiteral("root"));
    writeStepAndAlter(xml, "root", chord.root);
    xml.writeEndElement();
    const ChordKind kind = musicXmlKind(chord.kind);
    xml.writeStartElement(QStringLiteral("kind"));
    // The text attribute takes the table's text when there is one, and otherwise the chord's own
    // kind string.
    xml.writeAttribute(QStringLiteral("text"), kind.text ? QString::fromLatin1(kind.text) : chord.kind);
    xml.writeCharacters(QLatin1String(kind.value));
    xml.writeEndElement();
    // Root, kind, bass, offset and staff follow the element order MusicXML requires inside
    // harmony.
    if (chord.hasBass)
    {
        xml.writeStartElement(QStringLiteral("bass"));
        writeStepAndAlter(xml, "bass", chord.bass);
        xml.writeEndElement();
    }
    if (offset)
        xml.writeTextElement(QStringLiteral("offset"), divisions(offset));
    xml.writeTextElement(QStringLiteral("staff"), QString::number(staff));
    xml.writeEndElement();
}

// The MusicXML words of the layout's values.
std::string_view typeName(NoteType type)
{
    switch (type)
    {
    case NoteType::Whole: return "whole";
    case NoteType::Half: return "half";
    case NoteType::Quarter: return "quarter";
    case NoteType::Eighth: return "eighth";
    case NoteType::Sixteenth: return "16th";
    }
    // Values outside the switch fall back to quarter.
    return "quarter";
}

std::string_view accidentalName(Accidental accidental)
{
    switch (accidental)
    {
    case Accidental::Natural: return "natural";
    case Accidental::Sharp: return "sharp";
    case Accidental::Flat: return "flat";
    case Accidental::DoubleSharp: return "double-sharp";
    case Accidental::DoubleFlat: return "flat-flat";
    case Accidental::None: break;
    }
    // None and unknown values give an empty word. writeNote asks only for accidentals that are not
    // None.
    return {};
}

std::string_view beamName(Beam beam)
{
    switch (beam)
    {
    case Beam::Begin: return "begin";
    case Beam::Continue: return "continue";
    case Beam::End: return "end";
    case Beam::ForwardHook: return "forward hook";
    case Beam::BackwardHook: return "backward hook";
    case Beam::None: break;
    }
    // None gives an empty word. writeNote asks only for beams that are not None.
    return {};
}

// Writes into bytes made room for beforehand (a note takes under 700):
// words of known length are copied without a call or a test of room.
class NoteBytes
{
public:
    explicit NoteBytes(char* at) : p(at) {}

    // No call checks for room. Each assumes space is left, which writeElementNotes relies on
    // elementRoom to provide.
    template <std::size_t N>
    void put(const char (&word)[N])
    {
        // N - 1 leaves out the literal's terminating null.
        std::memcpy(p, word, N - 1);
        p += N - 1;
    }
    void put(std::string_view word)
    {
        std::memcpy(p, word.data(), word.size());
        p += word.size();
    }
    void put(char c) { *p++ = c; }
    // As decimal digits; the numbers of a note are small.
    void number(int value)
    {
        // A minus sign is written first, then up to two digits directly, so 7 writes 7 and 42
        // writes 4 and then 2. Values of 100 or more go through to_chars, whose 10 bytes hold any
        // positive int.
        if (value < 0)
        {
            *p++ = '-';
            value = -value;
        }
        if (value >= 100)
            p = std::to_chars(p, p + 10, value).ptr;
        else if (value >= 10)
        {
            *p++ = char('0' + value / 10);
            *p++ = char('0' + value % 10);
        }
        else
            *p++ = char('0' + value);
    }

    char* end() const { return p; }

private:
    char* p;
};
// The bytes reserved for each note of an element. elementRoom multiplies this by the note count.
constexpr std::size_t noteRoom = 1024;

void writeNotations(NoteBytes& out, const Element& e, const WrittenNote* n, bool first)
{
    // Tuplet brackets and the fermata belong to the whole element and go only on its first note,
    // while ties go on each note. With none of these, no empty notations element is written.
    const bool ownMarks = first && (e.tupletStart || e.tupletStop || e.fermata);
    if (!ownMarks && !(n && (n->tieStop || n->tieStart)))
        return;
    out.put("<notations>");
    // Inside notations the order is tie stop before tie start, then tuplet start, fermata and
    // tuplet stop.
    if (n && n->tieStop)
        out.put("<tied type=\"stop\"/>");
    if (n && n->tieStart)
        out.put("<tied type=\"start\"/>");
    if (first && e.tupletStart)
    {
        out.put("<tuplet type=\"start\" bracket=\"");
        out.put(e.tupletBracket ? "yes"sv : "no"sv);
        out.put("\"/>");
    }
    if (first && e.fermata)
        out.put("<fermata type=\"upright\"/>");
    if (first && e.tupletStop)
        out.put("<tuplet type=\"stop\"/>");
    out.put("</notations>");
}

// One <note>: `n` is the note (none for a rest), `first` whether it is the
// first of its element.
void writeNote(NoteBytes& out, const Element& e, const WrittenNote* n, bool first, const VoiceLine& line)
{
    if (e.hidden)
        out.put("<note print-object=\"no\">");
    else
        out.put("<note>");
    // Every note after the first is marked chord, so it shares the first note's onset.
    if (!first)
        out.put("<chord/>");
    if (n)
    {
        out.put("<pitch><step>");
        out.put(letterName(n->pitch.letter));
        out.put("</step>");
        if (n->pitch.alter)
        {
            out.put("<alter>");
            out.number(n->pitch.alter);
            out.put("</alter>");
        }
        out.put("<octave>");
        out.number(n->pitch.octave);
        out.put("</octave></pitch>");
    }
    else if (e.measureRest)
        out.put("<rest measure=\"yes\"/>");
    else
        out.put("<rest/>");
    // The duration is in divisions, ticks over ticksPerDivision, the same unit
    // writeFirstAttributes declares per quarter.
    out.put("<duration>");
    out.number(e.duration / ticksPerDivision);
    out.put("</duration>");
    // The remaining children follow MusicXML's note sequence: tie, voice, type, dot, accidental,
    // time-modification, stem, staff, beam, notations. Writing them in another order breaks that
    // schema.
    if (n && n->tieStop)
        out.put("<tie type=\"stop\"/>");
    if (n && n->tieStart)
        out.put("<tie type=\"start\"/>");
    out.put("<voice>");
    out.number(line.number);
    out.put("</voice>");
    // A whole-measure rest is written without a type.
    if (!e.measureRest)
    {
        out.put("<type>");
        out.put(typeName(e.type));
        out.put("</type>");
    }
    if (e.dotted)
        out.put("<dot/>");
    if (n && n->accidental != Accidental::None)
    {
        if (n->cautionary)
            out.put("<accidental cautionary=\"yes\">");
        else
            out.put("<accidental>");
        out.put(accidentalName(n->accidental));
        out.put("</accidental>");
    }
    // Every triplet is written as 3 notes in the time of 2.
    if (e.triplet)
        out.put("<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>");
    // Rests get no stem.
    if (n && line.stem != Stem::None)
        out.put(line.stem == Stem::Up ? "<stem>up</stem>"sv : "<stem>down</stem>"sv);
    out.put("<staff>");
    out.number(writtenStaff(e, line));
    out.put("</staff>");
    // Beams, like tuplets, go only on the first note of an element, numbered 1 and 2 for the two
    // levels.
    for (int level = 0; first && level < 2; ++level)
        if (e.beams[level] != Beam::None)
        {
            out.put("<beam number=\"");
            out.number(level + 1);
            out.put("\">");
            out.put(beamName(e.beams[level]));
            out.put("</beam>");
        }
    writeNotations(out, e, n, first);
    out.put("</note>\n");
}
}

QString divisions(int ticks)
{
    // Integer division: ticks that are not a whole number of divisions are truncated.
    return QString::number(ticks / ticksPerDivision);
}

void writeFirstAttributes(QXmlStreamWriter& xml, int fifths, const StaffClef (&clefs)[2], bool minor)
{
    // Attributes in MusicXML order: divisions per quarter, the key and its mode, a fixed 4/4 time,
    // two staves, then each staff's clef.
    xml.writeStartElement(QStringLiteral("attributes"));
    xml.writeTextElement(QStringLiteral("divisions"), divisions(quarterTicks));
    xml.writeStartElement(QStringLiteral("key"));
    xml.writeTextElement(QStringLiteral("fifths"), QString::number(fifths));
    xml.writeTextElement(QStringLiteral("mode"), minor ? QStringLiteral("minor") : QStringLiteral("major"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("time"));
    xml.writeTextElement(QStringLiteral("beats"), QStringLiteral("4"));
    xml.writeTextElement(QStringLiteral("beat-type"), QStringLiteral("4"));
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("staves"), QStringLiteral("2"));
    writeClef(xml, 1, clefs[0]);
    writeClef(xml, 2, clefs[1]);
    xml.writeEndElement();
}

void writeLineBreak(QXmlStreamWriter& xml, bool page)
{
    xml.writeStartElement(QStringLiteral("print"));
    xml.writeAttribute(page ? QStringLiteral("new-page") : QStringLiteral("new-system"), QStringLiteral("yes"));
    xml.writeEndElement();
}

MarkingWriting markingWriting(const Marking& m, int offset)
{
    // The position travels only in offset. Clearing the copy's tick leaves it no position of its
    // own, and writeMarking reads only the offset.
    MarkingWriting w{m, offset};
    w.mark.tick = 0;
    return w;
}

void writeMarking(QXmlStreamWriter& xml, const MarkingWriting& w)
{
    const Marking& m = w.mark;
    const int offset = w.offset;
    switch (m.kind)
    {
    case Marking::Clef:
        // A clef change is its own attributes element on the mark's staff.
        xml.writeStartElement(QStringLiteral("attributes"));
        writeClef(xml, m.staff, m.clef);
        xml.writeEndElement();
        return;
    case Marking::OctaveStart:
    case Marking::OctaveStop:
    {
        // Only Treble8va counts as upward and goes above the notes. Every other clef puts the
        // shift below, typed up.
        const bool up = m.clef == StaffClef::Treble8va;
        startDirection(xml, up ? "above" : "below", "octave-shift");
        // An octave sign above the notes writes them an octave lower: "down".
        xml.writeAttribute(QStringLiteral("type"), m.kind == Marking::OctaveStop ? QStringLiteral("stop")
                                                   : up                          ? QStringLiteral("down")
                                                                                 : QStringLiteral("up"));
        xml.writeAttribute(QStringLiteral("size"), QStringLiteral("8"));
        endDirection(xml, offset, m.staff);
        return;
    }
    case Marking::PedalStart:
    case Marking::PedalStop:
    case Marking::PedalChange:
        startDirection(xml, "below", "pedal");
        // line set to yes draws the pedal as a bracket, and change makes a notch in it.
        xml.writeAttribute(QStringLiteral("type"), m.kind == Marking::PedalStart  ? QStringLiteral("start")
                                                   : m.kind == Marking::PedalStop ? QStringLiteral("stop")
                                                                                  : QStringLiteral("change"));
        xml.writeAttribute(QStringLiteral("line"), QStringLiteral("yes"));
        endDirection(xml, offset, m.staff);
        return;
    case Marking::Rehearsal:
        startDirection(xml, "above", "rehearsal");
        xml.writeCharacters(m.text);
        endDirection(xml, offset, m.staff);
        return;
    case Marking::Metronome:
        startDirection(xml, "above", "metronome");
        xml.writeTextElement(QStringLiteral("beat-unit"), QStringLiteral("quarter"));
        // The figure shown is rounded, while the sound tempo keeps the exact value through
        // decimal.
        xml.writeTextElement(QStringLiteral("per-minute"), QString::number(qRound(m.bpm)));
        endDirection(xml, offset, m.staff, m.bpm);
        return;
    case Marking::TempoWords:
        startDirection(xml, "above", "words");
        xml.writeCharacters(m.text);
        // Tempo words also set the playback tempo, taken from the mark's bpm, which collect fills
        // with the averaged tempo.
        endDirection(xml, offset, m.staff, m.bpm);
        return;
    case Marking::WedgeStart:
    case Marking::WedgeStop:
        startDirection(xml, "below", "wedge");
        // A wedge start takes its direction from the sign of the bpm field: positive gives a
        // crescendo, anything else a diminuendo.
        xml.writeAttribute(QStringLiteral("type"), m.kind == Marking::WedgeStop ? QStringLiteral("stop")
                                                   : m.bpm > 0                 ? QStringLiteral("crescendo")
                                                                               : QStringLiteral("diminuendo"));
        endDirection(xml, offset, m.staff);
        return;
    case Marking::Dynamic:
        startDirection(xml, "below", "dynamics");
        // The dynamic's name becomes an empty element inside dynamics, such as mf.
        xml.writeEmptyElement(m.text);
        endDirection(xml, offset, m.staff);
        return;
    case Marking::Harmony:
        writeHarmony(xml, m.chord, offset, m.staff);
        return;
    }
}

std::size_t elementRoom(const Element& e)
{
    // A rest with no notes still writes one note element, so the count is at least 1.
    return noteRoom * std::size_t(std::max<qsizetype>(1, e.notes.size()));
}

char* writeElementNotes(char* at, const Element& e, const VoiceLine& line)
{
    NoteBytes bytes(at);
    // A rest writes one pitchless note, marked as the element's first. Then each note follows, and
    // only the first of them goes without chord.
    if (e.isRest())
        writeNote(bytes, e, nullptr, true, line);
    for (qsizetype i = 0; i < e.notes.size(); ++i)
        writeNote(bytes, e, &e.notes[i], i == 0, line);
    // Checks after writing, in debug builds only, that the bytes stayed within the room reserved.
    Q_ASSERT(std::size_t(bytes.end() - at) <= elementRoom(e));
    // Returns the end so the caller can write the next element right after it.
    return bytes.end();
}
