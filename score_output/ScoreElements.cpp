#include "ScoreElements.h"

#include <utility>

namespace
{
QString decimal(double value)
{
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

void startDirection(QXmlStreamWriter& xml, const char* placement, const char* kind)
{
    xml.writeStartElement(QStringLiteral("direction"));
    xml.writeAttribute(QStringLiteral("placement"), QLatin1String(placement));
    xml.writeStartElement(QStringLiteral("direction-type"));
    xml.writeStartElement(QLatin1String(kind));
}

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
    xml.writeAttribute(QStringLiteral("text"), kind.text ? QString::fromLatin1(kind.text) : chord.kind);
    xml.writeCharacters(QLatin1String(kind.value));
    xml.writeEndElement();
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
const char* typeName(NoteType type)
{
    switch (type)
    {
    case NoteType::Whole: return "whole";
    case NoteType::Half: return "half";
    case NoteType::Quarter: return "quarter";
    case NoteType::Eighth: return "eighth";
    case NoteType::Sixteenth: return "16th";
    }
    return "quarter";
}

const char* accidentalName(Accidental accidental)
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
    return nullptr;
}

const char* beamName(Beam beam)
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
    return nullptr;
}

void writeNotations(QXmlStreamWriter& xml, const Element& e, const WrittenNote* n, bool first)
{
    const bool ownMarks = first && (e.tupletStart || e.tupletStop || e.fermata);
    if (!ownMarks && !(n && (n->tieStop || n->tieStart)))
        return;
    xml.writeStartElement(QStringLiteral("notations"));
    for (const auto& [tied, type] : {std::pair{n && n->tieStop, "stop"}, std::pair{n && n->tieStart, "start"}})
        if (tied)
        {
            xml.writeEmptyElement(QStringLiteral("tied"));
            xml.writeAttribute(QStringLiteral("type"), QLatin1String(type));
        }
    if (first && e.tupletStart)
    {
        xml.writeEmptyElement(QStringLiteral("tuplet"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("start"));
        xml.writeAttribute(QStringLiteral("bracket"),
                           e.tupletBracket ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    if (first && e.fermata)
    {
        xml.writeEmptyElement(QStringLiteral("fermata"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("upright"));
    }
    if (first && e.tupletStop)
    {
        xml.writeEmptyElement(QStringLiteral("tuplet"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("stop"));
    }
    xml.writeEndElement();
}
}

QString divisions(int ticks)
{
    return QString::number(ticks / ticksPerDivision);
}

void writeFirstAttributes(QXmlStreamWriter& xml, int fifths, const StaffClef (&clefs)[2])
{
    xml.writeStartElement(QStringLiteral("attributes"));
    xml.writeTextElement(QStringLiteral("divisions"), divisions(quarterTicks));
    xml.writeStartElement(QStringLiteral("key"));
    xml.writeTextElement(QStringLiteral("fifths"), QString::number(fifths));
    xml.writeTextElement(QStringLiteral("mode"), QStringLiteral("major"));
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
        xml.writeStartElement(QStringLiteral("attributes"));
        writeClef(xml, m.staff, m.clef);
        xml.writeEndElement();
        return;
    case Marking::OctaveStart:
    case Marking::OctaveStop:
    {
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
        xml.writeTextElement(QStringLiteral("per-minute"), QString::number(qRound(m.bpm)));
        endDirection(xml, offset, m.staff, m.bpm);
        return;
    case Marking::TempoWords:
        startDirection(xml, "above", "words");
        xml.writeCharacters(m.text);
        endDirection(xml, offset, m.staff, m.bpm);
        return;
    case Marking::WedgeStart:
    case Marking::WedgeStop:
        startDirection(xml, "below", "wedge");
        xml.writeAttribute(QStringLiteral("type"), m.kind == Marking::WedgeStop ? QStringLiteral("stop")
                                                   : m.bpm > 0                 ? QStringLiteral("crescendo")
                                                                               : QStringLiteral("diminuendo"));
        endDirection(xml, offset, m.staff);
        return;
    case Marking::Dynamic:
        startDirection(xml, "below", "dynamics");
        xml.writeEmptyElement(m.text);
        endDirection(xml, offset, m.staff);
        return;
    case Marking::Harmony:
        writeHarmony(xml, m.chord, offset, m.staff);
        return;
    }
}

size_t qHash(const NoteWriting& w, size_t seed) noexcept
{
    seed = qHash(w.element, seed);
    seed = w.note ? qHash(*w.note, seed) : seed;
    return qHash(w.voice, seed ^ size_t(w.inChord));
}

NoteWriting noteWriting(const Element& e, qsizetype i, const VoiceLine& line)
{
    NoteWriting w{e, std::nullopt, i > 0, line};
    w.element.start = 0;
    w.element.notes = {};
    if (!e.isRest())
        w.note = e.notes[i];
    w.voice.elements = {};
    return w;
}

void writeNote(QXmlStreamWriter& xml, const NoteWriting& w)
{
    const Element& e = w.element;
    const WrittenNote* n = w.note ? &*w.note : nullptr;
    const VoiceLine& line = w.voice;
    const qsizetype i = w.inChord ? 1 : 0;
    xml.writeStartElement(QStringLiteral("note"));
    if (e.hidden)
        xml.writeAttribute(QStringLiteral("print-object"), QStringLiteral("no"));
    if (i > 0)
        xml.writeEmptyElement(QStringLiteral("chord"));
    if (n)
    {
        xml.writeStartElement(QStringLiteral("pitch"));
        xml.writeTextElement(QStringLiteral("step"), QString(QLatin1Char(letterName(n->pitch.letter))));
        if (n->pitch.alter)
            xml.writeTextElement(QStringLiteral("alter"), QString::number(n->pitch.alter));
        xml.writeTextElement(QStringLiteral("octave"), QString::number(n->pitch.octave));
        xml.writeEndElement();
    }
    else
    {
        xml.writeEmptyElement(QStringLiteral("rest"));
        if (e.measureRest)
            xml.writeAttribute(QStringLiteral("measure"), QStringLiteral("yes"));
    }
    xml.writeTextElement(QStringLiteral("duration"), divisions(e.duration));
    for (const auto& [tied, type] : {std::pair{n && n->tieStop, "stop"}, std::pair{n && n->tieStart, "start"}})
        if (tied)
        {
            xml.writeEmptyElement(QStringLiteral("tie"));
            xml.writeAttribute(QStringLiteral("type"), QLatin1String(type));
        }
    xml.writeTextElement(QStringLiteral("voice"), QString::number(line.number));
    if (!e.measureRest)
        xml.writeTextElement(QStringLiteral("type"), QLatin1String(typeName(e.type)));
    if (e.dotted)
        xml.writeEmptyElement(QStringLiteral("dot"));
    if (n && n->accidental != Accidental::None)
    {
        xml.writeStartElement(QStringLiteral("accidental"));
        if (n->cautionary)
            xml.writeAttribute(QStringLiteral("cautionary"), QStringLiteral("yes"));
        xml.writeCharacters(QLatin1String(accidentalName(n->accidental)));
        xml.writeEndElement();
    }
    if (e.triplet)
    {
        xml.writeStartElement(QStringLiteral("time-modification"));
        xml.writeTextElement(QStringLiteral("actual-notes"), QStringLiteral("3"));
        xml.writeTextElement(QStringLiteral("normal-notes"), QStringLiteral("2"));
        xml.writeEndElement();
    }
    if (n && line.stem != Stem::None)
        xml.writeTextElement(QStringLiteral("stem"),
                             line.stem == Stem::Up ? QStringLiteral("up") : QStringLiteral("down"));
    xml.writeTextElement(QStringLiteral("staff"), QString::number(writtenStaff(e, line)));
    for (int level = 0; i == 0 && level < 2; ++level)
        if (const char* beam = beamName(e.beams[level]))
        {
            xml.writeStartElement(QStringLiteral("beam"));
            xml.writeAttribute(QStringLiteral("number"), QString::number(level + 1));
            xml.writeCharacters(QLatin1String(beam));
            xml.writeEndElement();
        }
    writeNotations(xml, e, n, i == 0);
    xml.writeEndElement();
}
