/*
 * Writes the MusicXML header in document order: work title, identification with the encoding
 * software and the command, page defaults, page-one credits and the part list. When no title is
 * given, the title names the key, found from the piece's transposition as a number of fifths. The
 * command is quoted as a shell would read it and is written both as a miscellaneous field and
 * inside a credit. The part list declares the one piano part P1, the same id the part written
 * after the header uses.
 */
#include "ScoreHeader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Provenance.h"
#include "Spelling.h"

namespace
{
// The command as a shell would take it back.
QString commandText(const QStringList& command)
{
    // The QString words become std::string for shellLine, which joins them into one quoted line.
    std::vector<std::string> words;
    for (const QString& word : command)
        words.push_back(word.toStdString());
    return QString::fromStdString(shellLine(words));
}

// "Piece in E♭ major": the key the signature of `fifths` stands for.
QString keyTitle(int fifths)
{
    // Indexed by fifths + 7, running from seven flats to seven sharps: -3 gives index 4, E♭.
    // Values outside -7..7 are clamped to the nearest end.
    static const char* const majors[] = {"C♭", "G♭", "D♭", "A♭", "E♭", "B♭", "F", "C",
                                         "G",  "D",  "A",  "E",  "B",  "F♯", "C♯"};
    return QStringLiteral("Piece in %1 major").arg(QString::fromUtf8(majors[std::clamp(fifths, -7, 7) + 7]));
}

// A null `type` leaves out credit-type. Every credit goes on page 1 and closes both elements it
// opens, leaving the writer at the level where it started.
void credit(QXmlStreamWriter& xml, const char* type, const QString& words, int x, int y, const char* justify,
            const char* valign, int size)
{
    xml.writeStartElement(QStringLiteral("credit"));
    xml.writeAttribute(QStringLiteral("page"), QStringLiteral("1"));
    if (type)
        xml.writeTextElement(QStringLiteral("credit-type"), QLatin1String(type));
    xml.writeStartElement(QStringLiteral("credit-words"));
    xml.writeAttribute(QStringLiteral("default-x"), QString::number(x));
    xml.writeAttribute(QStringLiteral("default-y"), QString::number(y));
    xml.writeAttribute(QStringLiteral("font-size"), QString::number(size));
    xml.writeAttribute(QStringLiteral("justify"), QLatin1String(justify));
    xml.writeAttribute(QStringLiteral("valign"), QLatin1String(valign));
    xml.writeCharacters(words);
    xml.writeEndElement();
    xml.writeEndElement();
}
}

void writeScoreHeader(QXmlStreamWriter& xml, const ScorePiece& piece)
{
    const int fifths = intervalForTransposition(piece.transposition, piece.flatKey).fifths;
    // A given title wins; otherwise the key comes from the transposition, spelled according to
    // flatKey.
    const QString title = piece.title.isEmpty() ? keyTitle(fifths) : piece.title;
    const QString command = commandText(piece.command);
    xml.writeStartElement(QStringLiteral("work"));
    xml.writeTextElement(QStringLiteral("work-title"), title);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("identification"));
    xml.writeStartElement(QStringLiteral("creator"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("composer"));
    xml.writeCharacters(QStringLiteral("Palimora"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("encoding"));
    xml.writeTextElement(QStringLiteral("software"), QStringLiteral("Palimora ") + QLatin1String(programVersion()));
    // Each supports entry tells readers that the score writes that element out explicitly.
    for (const char* element : {"accidental", "beam"})
    {
        xml.writeEmptyElement(QStringLiteral("supports"));
        xml.writeAttribute(QStringLiteral("element"), QLatin1String(element));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("yes"));
    }
    xml.writeEndElement();
    // The miscellaneous block is left out when there is no command.
    if (!command.isEmpty())
    {
        xml.writeStartElement(QStringLiteral("miscellaneous"));
        xml.writeStartElement(QStringLiteral("miscellaneous-field"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("command"));
        xml.writeCharacters(command);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();

    // A4 at 5.5 mm to the staff height (40 tenths): four bars a system, four systems a page.
    xml.writeStartElement(QStringLiteral("defaults"));
    xml.writeStartElement(QStringLiteral("scaling"));
    // At 5.5 mm per 40 tenths, a page of 2160 by 1527 tenths comes to 297 by about 210 mm.
    xml.writeTextElement(QStringLiteral("millimeters"), QStringLiteral("5.5"));
    xml.writeTextElement(QStringLiteral("tenths"), QStringLiteral("40"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("page-layout"));
    xml.writeTextElement(QStringLiteral("page-height"), QStringLiteral("2160"));
    xml.writeTextElement(QStringLiteral("page-width"), QStringLiteral("1527"));
    xml.writeStartElement(QStringLiteral("page-margins"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("both"));
    // Each margin is 85 tenths, and the credits below are placed against these edges.
    for (const char* side : {"left-margin", "right-margin", "top-margin", "bottom-margin"})
        xml.writeTextElement(QLatin1String(side), QStringLiteral("85"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();

    // The title, the maker where a composer's name stands, and the command
    // that made the piece and the notice in small print, once, on page 1.
    credit(xml, "title", title, 764, 2075, "center", "top", 22);
    credit(xml, "composer", QStringLiteral("Palimora"), 1442, 1980, "right", "bottom", 11);
    // One credit of two lines: readers stack credits that stand close.
    const QString notice = QLatin1String(scoreNotice);
    // With no command, the credit holds only the notice.
    credit(xml, "subtitle", command.isEmpty() ? notice : command + u'\n' + notice, 85, 1980, "left", "bottom", 8);

    xml.writeStartElement(QStringLiteral("part-list"));
    xml.writeStartElement(QStringLiteral("score-part"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("P1"));
    xml.writeTextElement(QStringLiteral("part-name"), QStringLiteral("Piano"));
    xml.writeStartElement(QStringLiteral("score-instrument"));
    // score-instrument and midi-instrument share the id P1-I1, which ties the MIDI setting to that
    // instrument. MIDI channel and program are counted from 1, so program 1 is General MIDI's
    // acoustic grand piano.
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("P1-I1"));
    xml.writeTextElement(QStringLiteral("instrument-name"), QStringLiteral("Piano"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("midi-instrument"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("P1-I1"));
    xml.writeTextElement(QStringLiteral("midi-channel"), QStringLiteral("1"));
    xml.writeTextElement(QStringLiteral("midi-program"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
}
