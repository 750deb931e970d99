// Scores written from small hand-made notations, read back element by
// element: what the notes, rests and marks of each measure say.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QXmlStreamReader>

#include "MeasureLayout.h"
#include "ScoreWriter.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << qPrintable(text) << '"';
}

namespace
{
// One <note>, or a mark, of the written score.
struct Item
{
    int measure = 0;
    QString what;      // "note", "rest", "harmony", "dynamics", "pedal", "clef", "sound", "words", "metronome"
    QString text;      // the pitch ("F#4"), the chord ("Bm/F#"), the dynamic, the pedal type, the clef sign
    int voice = 0;
    int staff = 0;
    int start = 0;     // ticks from the measure start
    int ticks = 0;
    QString type;
    bool dot = false, chord = false, tieStart = false, tieStop = false, triplet = false, hidden = false;
    bool fermata = false;
    QString tuplet;    // "start", "stop" or empty
    QString bracket;
    QString accidental;
    bool cautionary = false;
    double tempo = 0;
};

struct WrittenScore
{
    QList<Item> items;
    int measures = 0;
    int fifths = 99;
    bool finalBarline = false;
    bool valid = false;

    QList<Item> of(const QString& what, int measure = 0, int voice = 0) const
    {
        QList<Item> out;
        for (const Item& i : items)
            if (i.what == what && (!measure || i.measure == measure) && (!voice || i.voice == voice))
                out.append(i);
        return out;
    }
};

TemplateNotation notationFrom(const char* text)
{
    TemplateNotation notation;
    QString error;
    EXPECT_TRUE(readTemplateNotation(QByteArray("palimoranotation 1\n") + text, notation, error)) << qPrintable(error);
    return notation;
}

QString accidentalSign(const QString& alter)
{
    if (alter == QLatin1String("1"))
        return QStringLiteral("#");
    return alter == QLatin1String("-1") ? QStringLiteral("b") : QString();
}

// A mark that stands on its own, not inside a note or direction.
Item markAt(int measure, const char* what, int voice, int start, double tempo = 0)
{
    Item item;
    item.measure = measure;
    item.what = QLatin1String(what);
    item.voice = voice;
    item.start = start;
    item.tempo = tempo;
    return item;
}

WrittenScore writeAndRead(const ScorePiece& piece, const TemplateNotation& notation)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WrittenScore score;
    if (!writeScore(buffer, piece, notation))
        return score;
    QXmlStreamReader xml(buffer.data());
    int cursor = 0, lastStart = 0;
    bool inDirection = false, initialAttributes = false;
    Item item;
    QString step, alter, octave, root, rootAlter, kind, bass;
    while (!xml.atEnd())
    {
        xml.readNext();
        const QString name = xml.name().toString();
        if (xml.isStartElement())
        {
            const auto attr = [&](const char* a) { return xml.attributes().value(QLatin1String(a)).toString(); };
            if (name == QLatin1String("measure"))
            {
                ++score.measures;
                cursor = 0;
            }
            else if (name == QLatin1String("note") || name == QLatin1String("harmony") ||
                     name == QLatin1String("direction"))
            {
                item = markAt(score.measures, "", 0, cursor);
                inDirection = name != QLatin1String("note");
                item.hidden = attr("print-object") == QLatin1String("no");
                step = alter = octave = root = rootAlter = kind = bass = QString();
            }
            else if (name == QLatin1String("chord"))
                item.chord = true;
            else if (name == QLatin1String("rest"))
                item.what = QStringLiteral("rest");
            else if (name == QLatin1String("step") || name == QLatin1String("root-step"))
                step = xml.readElementText();
            else if (name == QLatin1String("alter") || name == QLatin1String("root-alter"))
                alter = xml.readElementText();
            else if (name == QLatin1String("octave"))
                octave = xml.readElementText();
            else if (name == QLatin1String("bass-step"))
                bass = xml.readElementText() + bass;
            else if (name == QLatin1String("bass-alter"))
                bass += xml.readElementText() == QLatin1String("1") ? u'#' : u'b';
            else if (name == QLatin1String("kind"))
                kind = attr("text");
            else if (name == QLatin1String("duration"))
                item.ticks = xml.readElementText().toInt() * 80;
            else if (name == QLatin1String("voice"))
                item.voice = xml.readElementText().toInt();
            else if (name == QLatin1String("staff"))
                item.staff = xml.readElementText().toInt();
            else if (name == QLatin1String("type"))
                item.type = xml.readElementText();
            else if (name == QLatin1String("dot"))
                item.dot = true;
            else if (name == QLatin1String("tie"))
                (attr("type") == QLatin1String("start") ? item.tieStart : item.tieStop) = true;
            else if (name == QLatin1String("fermata"))
                item.fermata = true;
            else if (name == QLatin1String("time-modification"))
                item.triplet = true;
            else if (name == QLatin1String("tuplet"))
            {
                item.tuplet += attr("type");
                item.bracket = attr("bracket");
            }
            else if (name == QLatin1String("accidental"))
            {
                item.cautionary = attr("cautionary") == QLatin1String("yes");
                item.accidental = xml.readElementText();
            }
            else if (name == QLatin1String("fifths"))
                score.fifths = xml.readElementText().toInt();
            else if (name == QLatin1String("bar-style"))
                score.finalBarline = xml.readElementText() == QLatin1String("light-heavy");
            else if (name == QLatin1String("backup"))
            {
                xml.readNextStartElement();
                cursor -= xml.readElementText().toInt() * 80;
            }
            else if (name == QLatin1String("divisions"))
                initialAttributes = true;
            else if (name == QLatin1String("offset"))  // in a direction, harmony or sound
                (inDirection ? item : score.items.last()).start += xml.readElementText().toInt() * 80;
            else if (name == QLatin1String("clef"))
                score.items.append(markAt(score.measures, initialAttributes ? "opening clef" : "clef",
                                          attr("number").toInt(), cursor));
            else if (name == QLatin1String("sign") && !score.items.isEmpty() &&
                     score.items.last().what.endsWith(QLatin1String("clef")))
                score.items.last().text = xml.readElementText();
            else if (name == QLatin1String("pedal") || name == QLatin1String("metronome") ||
                     name == QLatin1String("words") || name == QLatin1String("octave-shift") ||
                     name == QLatin1String("wedge"))
            {
                item.what = name;
                item.text = attr("type");
                if (name == QLatin1String("words"))
                    item.text = xml.readElementText();
            }
            else if (xml.name().size() <= 3 && item.what.isEmpty() && score.measures > 0 &&
                     QStringList{"p", "pp", "mp", "mf", "f", "ff"}.contains(name))
            {
                item.what = QStringLiteral("dynamics");
                item.text = name;
            }
            else if (name == QLatin1String("sound"))
            {
                const double tempo = attr("tempo").toDouble();
                if (!inDirection)
                    score.items.append(markAt(score.measures, "sound", 0, cursor, tempo));
                else
                    item.tempo = tempo;
            }
        }
        else if (xml.isEndElement())
        {
            if (name == QLatin1String("attributes"))
                initialAttributes = false;
            if (name == QLatin1String("note"))
            {
                if (item.what.isEmpty())
                {
                    item.what = QStringLiteral("note");
                    item.text = step + accidentalSign(alter) + octave;
                }
                if (item.chord)
                    item.start = lastStart;
                else
                {
                    lastStart = cursor;
                    item.start = cursor;
                    cursor += item.ticks;
                }
                score.items.append(item);
            }
            else if (name == QLatin1String("harmony"))
            {
                item.what = QStringLiteral("harmony");
                item.text = step + accidentalSign(alter) + kind +
                            (bass.isEmpty() ? QString() : u'/' + bass);
                score.items.append(item);
                inDirection = false;
            }
            else if (name == QLatin1String("direction"))
            {
                score.items.append(item);
                inDirection = false;
            }
        }
    }
    score.valid = !xml.hasError();
    return score;
}

ScorePiece pieceOf(QList<int> segments, int transposition = 0)
{
    ScorePiece piece;
    piece.segments = segments;
    piece.transposition = transposition;
    return piece;
}

// One measure of C major at a phrase's start, without pedal, laid out as the
// score lays out each measure, from treble and bass clefs.
MeasureLayout laidOutMeasure(QList<MeasureNote> notes)
{
    StaffCarry carry[2] = {{StaffClef::Treble, {}}, {StaffClef::Bass, {}}};
    MeasureLayout layout = voicesOfMeasure(std::move(notes), {});
    engraveStaves(layout, 0, carry, {});
    return layout;
}

QStringList describe(const QList<Item>& items)
{
    QStringList out;
    for (const Item& i : items)
        out << QStringLiteral("%1%2@%3:%4%5%6%7")
                   .arg(i.chord ? "+" : "", i.what == QLatin1String("rest") ? (i.hidden ? "hidden" : "rest") : i.text)
                   .arg(i.start)
                   .arg(i.ticks)
                   .arg(i.tieStop ? "<" : "", i.tieStart ? ">" : "", i.triplet ? "/3" : "");
    return out;
}

TEST(ScoreLayout, ValuesShowTheBeatAndTieAcrossIt)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\n"
        "note 0 240 1 1 C5\nnote 240 960 1 1 D5\nnote 1200 720 1 1 E5\n"
        "note 0 480 2 1 C3\nnote 480 960 2 1 G3\nnote 1440 2000 2 1 E3\n");
    const WrittenScore score = writeAndRead(pieceOf({0, -1}), notation);
    ASSERT_TRUE(score.valid);
    EXPECT_EQ(describe(score.of("note", 1, 1) + score.of("rest", 1, 1)),
              (QStringList{"C5@0:240", "D5@240:720>", "D5@960:240<", "E5@1200:720", "rest@1920:1920"}));
    // The syncopated quarter stands as one; the note past its segment is cut there.
    EXPECT_EQ(describe(score.of("note", 1, 5)), (QStringList{"C3@0:480", "G3@480:960", "E3@1440:480"}));
    EXPECT_EQ(score.of("note", 1, 1)[1].type, QLatin1String("eighth"));
    EXPECT_TRUE(score.of("note", 1, 1)[1].dot);
}

TEST(ScoreLayout, ANoteOverTheHalfBarIsTiedAndRestsShowEveryBeat)
{
    SpelledPitch c5{0, 0, 5};
    const MeasureLayout layout = laidOutMeasure({{1440, 2400, c5, 1, 1}, {240, 480, c5, 2, 1}});
    ASSERT_EQ(layout.voices.size(), 2);
    QStringList upper, lower;
    for (const Element& e : layout.voices[0].elements)
        upper << QStringLiteral("%1:%2%3")
                     .arg(e.start)
                     .arg(e.duration)
                     .arg(e.isRest() ? "r" : e.notes[0].tieStart ? ">" : "");
    for (const Element& e : layout.voices[1].elements)
        lower << QStringLiteral("%1:%2%3").arg(e.start).arg(e.duration).arg(e.isRest() ? "r" : "");
    EXPECT_EQ(upper, (QStringList{"0:960r", "960:480r", "1440:480>", "1920:480", "2400:480r", "2880:960r"}));
    EXPECT_EQ(lower, (QStringList{"0:240r", "240:240", "480:480r", "960:960r", "1920:1920r"}));
}

TEST(ScoreLayout, ARestInsideABeatStandsUnderTheBeamOfItsSixteenths)
{
    const SpelledPitch g3{4, 0, 3}, c5{0, 0, 5};
    // Upper: sixteenth, sixteenth rest, eighth; then two sixteenths and a
    // closing rest. Lower: sixteenth, eighth rest, sixteenth tied on.
    const MeasureLayout layout = laidOutMeasure({{0, 240, c5, 1, 1}, {480, 960, c5, 1, 1}, {960, 1200, c5, 1, 1},
                                                 {1200, 1440, c5, 1, 1}, {0, 240, g3, 2, 1}, {720, 1440, g3, 2, 1}});
    ASSERT_EQ(layout.voices.size(), 2);
    const auto beams = [](const VoiceLine& line, int beat) {
        static const char* names[] = {"-", "begin", "continue", "end", "forward", "backward"};
        QStringList out;
        for (const Element& e : line.elements)
            if (e.start / quarterTicks == beat)
                out << QStringLiteral("%1%2/%3")
                           .arg(e.isRest() ? "r" : "")
                           .arg(names[int(e.beams[0])])
                           .arg(names[int(e.beams[1])]);
        return out;
    };
    EXPECT_EQ(beams(layout.voices[0], 0), (QStringList{"begin/forward", "rcontinue/-", "end/-"}));
    EXPECT_EQ(beams(layout.voices[0], 1), (QStringList{"begin/begin", "end/end", "r-/-"}));
    EXPECT_EQ(beams(layout.voices[1], 0), (QStringList{"begin/forward", "rcontinue/-", "end/backward"}));
}

TEST(ScoreLayout, TripletsAreBracketedPerBeatWithTheirRestsInside)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\n"
        "note 0 320 1 1 C5\nnote 320 320 1 1 D5\nnote 640 320 1 1 E5\n"
        "note 960 320 1 1 F5\nnote 1600 320 1 1 G5\n"
        "note 0 1920 2 1 C3\n");
    const WrittenScore score = writeAndRead(pieceOf({0, 0}), notation);
    const QList<Item> upper = score.of("note", 1, 1) + score.of("rest", 1, 1);
    EXPECT_EQ(describe(upper.mid(0, 5) + score.of("rest", 1, 1)),
              (QStringList{"C5@0:320/3", "D5@320:320/3", "E5@640:320/3", "F5@960:320/3", "G5@1600:320/3",
                           "rest@1280:320/3", "rest@3200:320/3"}));
    QStringList tuplets;
    for (const Item& i : score.items)
        if (i.measure == 1 && i.voice == 1 && !i.tuplet.isEmpty())
            tuplets << i.tuplet + u':' + QString::number(i.start) + (i.bracket.isEmpty() ? "" : u':' + i.bracket);
    EXPECT_EQ(tuplets, (QStringList{"start:0:no", "stop:640", "start:960:yes", "stop:1600",
                                    "start:1920:no", "stop:2560", "start:2880:yes", "stop:3520"}));
}

TEST(ScoreLayout, AKeyStruckAgainEndsTheNoteThatHoldsIt)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\n"
        "note 0 1920 1 1 E5\nnote 0 480 1 2 C5\nnote 960 480 1 2 E5\nnote 0 1920 2 1 C3\n");
    const WrittenScore score = writeAndRead(pieceOf({0}), notation);
    EXPECT_EQ(describe(score.of("note", 1, 1)), (QStringList{"E5@0:960"}));
    EXPECT_EQ(describe(score.of("note", 1, 2)), (QStringList{"C5@0:480", "E5@960:480"}));
}

TEST(ScoreLayout, APieceOfNoBeatsIsOneMeasureOfRests)
{
    ScorePiece piece;
    piece.tempo = 516666;
    const WrittenScore score = writeAndRead(piece, notationFrom("segment 0 C mp C\nnote 0 480 1 1 C5\n"));
    ASSERT_TRUE(score.valid);
    EXPECT_EQ(score.measures, 1);
    EXPECT_TRUE(score.of("note").isEmpty());
    EXPECT_EQ(describe(score.of("rest")), (QStringList{"rest@0:3840", "rest@0:3840"}));
    EXPECT_EQ(score.of("rest")[1].voice, 5);
    EXPECT_TRUE(score.finalBarline);
    ASSERT_EQ(score.of("metronome").size(), 1);
    EXPECT_NEAR(score.of("metronome")[0].tempo, 60000000.0 / 516666, 1e-6);
}

TEST(ScoreLayout, ChordsDynamicsAndPedalMarksFollowWhatChanges)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 Cp mp C\npedal 0 0\nnote 0 1920 1 1 C5\npedal 0 127\nnote 0 1920 2 1 C3\n"
        "segment 1 fmpC f Fm/C C@960\npedal 0 0\nnote 0 1920 1 1 C5\npedal 0 127\npedal 960 0\npedal 960 127\n"
        "segment 2 Am mp Am\npedal 0 0\nnote 0 1920 1 1 A4\n");
    const WrittenScore score = writeAndRead(pieceOf({0, 0, 1, -1, 0, 2}, 6), notation);
    QStringList harmonies, dynamics, pedals;
    for (const Item& i : score.of("harmony"))
        harmonies << QStringLiteral("%1:%2 %3").arg(i.measure).arg(i.start).arg(i.text);
    for (const Item& i : score.of("dynamics"))
        dynamics << QStringLiteral("%1:%2 %3").arg(i.measure).arg(i.start).arg(i.text);
    for (const Item& i : score.of("pedal"))
        pedals << QStringLiteral("%1:%2 %3").arg(i.measure).arg(i.start).arg(i.text);
    EXPECT_EQ(score.fifths, 6);
    // Repeated symbols once; a silent segment lets the next symbol stand again.
    EXPECT_EQ(harmonies, (QStringList{"1:0 F#", "2:0 Bm/F#", "2:960 F#", "3:0 F#", "3:1920 D#m"}));
    EXPECT_EQ(dynamics, (QStringList{"1:0 mp"})); // a phrase's: mp, mp, f, mp, mp
    // A lift and a press at one moment is a change: a notch, not a new bracket.
    EXPECT_EQ(pedals, (QStringList{"1:0 start", "1:1920 change", "2:0 change", "2:960 change", "3:0 change",
                                   "3:1920 stop"}));
}

// Dynamics by phrases of four bars: shown where the phrase's mean moves
// three quarters of a step from the one in force, a hairpin over the bar
// that leads there; a step of half a dynamic stays unmarked.
TEST(ScoreLayout, DynamicsStandAtPhrasesWithHairpinsLeadingThere)
{
    const TemplateNotation notation = notationFrom("segment 0 C p C\nnote 0 1920 1 1 C5\n"
                                                   "segment 1 C mf C\nnote 0 1920 1 1 C5\n"
                                                   "segment 2 C f C\nnote 0 1920 1 1 C5\n");
    QList<int> segments;
    for (const int phrase : {0, 0, 2, 2, 1})  // p, p, f, f, then mf and f by turns
        for (int k = 0; k < 8; ++k)
            segments << (phrase == 1 ? (k % 2 ? 2 : 1) : phrase);
    const WrittenScore score = writeAndRead(pieceOf(segments), notation);
    QStringList marks;
    for (const Item& i : score.items)
        if (i.what == QLatin1String("dynamics") || i.what == QLatin1String("wedge"))
            marks << QStringLiteral("%1:%2 %3").arg(i.measure).arg(i.start).arg(i.text);
    EXPECT_EQ(marks, (QStringList{"1:0 p", "8:0 crescendo", "8:3840 stop", "9:0 f"}));
}

// Phrases the walk reports, of any length: a phrase played at its own
// loudness shows the dynamic nearest to it, one without keeps the written
// one; a mark where the level changes, and a hairpin over the bar before.
TEST(ScoreLayout, DynamicsFollowTheReportedPhrasesLoudness)
{
    const TemplateNotation notation = notationFrom("segment 0 C mf C\nnote 0 1920 1 1 C5\n");
    ScorePiece piece = pieceOf(QList<int>(26, 0));
    piece.phrases = {{0, 2, 0}, {2, 4, 42}, {6, 3, 70}, {9, 4, 0}};
    const WrittenScore score = writeAndRead(piece, notation);
    QStringList marks;
    for (const Item& i : score.items)
        if (i.what == QLatin1String("dynamics") || i.what == QLatin1String("wedge"))
            marks << QStringLiteral("%1:%2 %3").arg(i.measure).arg(i.start).arg(i.text);
    EXPECT_EQ(marks, (QStringList{"1:0 mf", "2:0 diminuendo", "2:3840 stop", "3:0 p", "6:0 crescendo", "6:3840 stop",
                                  "7:0 f", "9:0 diminuendo", "9:3840 stop", "10:0 mf"}));
}

// A left hand that leaps up beyond what its clef holds: its high notes are
// written on the upper staff, where they read, and it keeps its clef. Those
// notes share the upper staff's accidentals (the F sharp there makes the
// left hand's F a natural). A phrase the left hand plays high throughout
// takes the G clef from its start.
TEST(ScoreLayout, ALeftHandsLeapIsWrittenOnTheUpperStaff)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\nnote 0 960 1 1 F#5\nnote 960 960 1 1 C6\nnote 0 960 2 1 C3\nnote 960 240 2 1 F5\n"
        "note 1200 240 2 1 G5\nnote 1440 480 2 1 C6\n"
        "segment 1 C mp C\nnote 0 1920 1 1 C5\nnote 0 1920 2 1 C2\n"
        "segment 2 C mp C\nnote 0 1920 1 1 C6\nnote 0 960 2 1 C4\nnote 960 960 2 1 E5\n");
    const WrittenScore score = writeAndRead(pieceOf({0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}), notation);
    QStringList clefs;
    for (const Item& i : score.of("clef"))
        clefs << QStringLiteral("%1:%2 %3%4").arg(i.measure).arg(i.start).arg(i.voice).arg(i.text);
    EXPECT_EQ(clefs, (QStringList{"5:0 2G"}));
    QStringList lower;
    for (const Item& i : score.of("note", 1, 5))
        lower << QStringLiteral("%1 %2%3").arg(i.text).arg(i.staff).arg(i.accidental.isEmpty() ? "" : " ")
                     + i.accidental;
    EXPECT_EQ(lower, (QStringList{"C3 2", "F5 1 natural", "G5 1", "C6 1", "C2 2"}));
    for (const Item& i : score.of("note", 5, 5))
        EXPECT_EQ(i.staff, 2) << qPrintable(i.text);
}

// The left hand's clef is chosen for a phrase of four bars: one that
// climbs in its third bar beyond the F clef takes the G clef from the
// phrase's start (its lowest note, B3, stands on one ledger line there)
// rather than changing in the middle. One that reaches down to A3 (two
// ledger lines below the G clef) as well stays in F for the bars it can,
// and takes the G clef at the bar line only where it must.
TEST(ScoreLayout, ALeftHandsPhraseTakesOneClefThatHoldsAllOfIt)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\nnote 0 1920 1 1 C6\nnote 0 960 2 1 B3\nnote 960 960 2 1 D4\n"
        "segment 1 C mp C\nnote 0 1920 1 1 C6\nnote 0 960 2 1 D4\nnote 960 960 2 1 C5\n"
        "segment 2 C mp C\nnote 0 1920 1 1 C6\nnote 0 960 2 1 A3\nnote 960 960 2 1 D4\n");
    const auto clefs = [&](const QList<int>& segments) {
        QStringList out;
        for (const Item& i : writeAndRead(pieceOf(segments), notation).items)
            if (i.what.endsWith(QLatin1String("clef")) && i.voice == 2)
                out << QStringLiteral("%1:%2 %3").arg(i.measure).arg(i.start).arg(i.text);
        return out;
    };
    EXPECT_EQ(clefs({0, 0, 0, 0, 1, 1, 0, 0}), (QStringList{"1:0 G"}));
    EXPECT_EQ(clefs({2, 2, 0, 0, 1, 1, 2, 2}), (QStringList{"1:0 F", "3:0 G", "4:0 F"}));
}

// An octave sign covers a phrase that sits high throughout (its lowest
// note, E5, on the staff's bottom line under the sign); a phrase that
// reaches down to A4 as well (two ledger lines under the sign) is written
// at pitch, the sign starting at the bar line of its last, highest bar.
TEST(ScoreLayout, AnOctaveSignCoversAPhraseOnlyWhereItSitsHigh)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\nnote 0 960 1 1 E5\nnote 960 960 1 1 C6\nnote 0 1920 2 1 C3\n"
        "segment 1 C mp C\nnote 0 960 1 1 E6\nnote 960 960 1 1 A6\nnote 0 1920 2 1 C3\n"
        "segment 2 C mp C\nnote 0 960 1 1 A4\nnote 960 960 1 1 C6\nnote 0 1920 2 1 C3\n");
    const auto signs = [&](const QList<int>& segments) {
        QStringList out;
        for (const Item& i : writeAndRead(pieceOf(segments), notation).of("octave-shift"))
            out << QStringLiteral("%1 %2").arg(i.measure).arg(i.text);
        return out;
    };
    EXPECT_EQ(signs({0, 0, 0, 0, 0, 0, 1, 1}), (QStringList{"1 down", "4 stop"}));
    EXPECT_EQ(signs({2, 2, 2, 2, 2, 2, 1, 1}), (QStringList{"4 down", "4 stop"}));
}

TEST(ScoreLayout, AccidentalsHoldToTheBarLineWithACourtesyAfterIt)
{
    // Key of F sharp: the template's F is B, its B flat an E natural.
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\nnote 0 480 1 1 Bb4\nnote 480 480 1 1 Bb4\nnote 960 480 1 1 F4\nnote 1440 480 1 1 B4\n"
        "segment 1 C mp C\nnote 0 480 1 1 B4\n"
        "segment 2 C mp C\nnote 0 480 1 1 Bb4\n");
    const WrittenScore score = writeAndRead(pieceOf({0, 2, 1}, 6), notation);
    QStringList written;
    for (const Item& i : score.of("note"))
        if (i.voice == 1)
            written << i.text + (i.accidental.isEmpty() ? "" : u' ' + i.accidental) + (i.cautionary ? "?" : "");
    EXPECT_EQ(written, (QStringList{"E5 natural", "E5", "B4", "E#5 sharp", "E5 natural", "E#5 sharp?"}));
}

TEST(ScoreLayout, AnEndingsFinalChordRingsUnderAFermata)
{
    const TemplateNotation notation = notationFrom(
        "segment 0 C mp C\nnote 0 1920 1 1 C5\nnote 0 1920 1 1 E5\nnote 0 960 1 2 G4\nnote 0 1920 2 1 C3\n"
        "segment 1 G mp G7\nnote 0 480 1 1 D5\nnote 0 1920 2 1 G2\n");
    ScorePiece piece = pieceOf({1, 1, 1, 0});
    QStringList held;
    for (const Item& i : writeAndRead(piece, notation).items)
        if (i.fermata)
            held << i.text;
    EXPECT_TRUE(held.isEmpty());
    piece.finalPedalLift = 4 * 1920 + 1500;
    for (const Item& i : writeAndRead(piece, notation).items)
        if (i.fermata)
            held << i.text;
    EXPECT_EQ(held, (QStringList{"C5", "C3"}));
}

// A ritardando reads as its word, with one whole tempo for playback: the
// mean of its steps, 85.7 and 75 beats a minute.
TEST(ScoreLayout, ARitardandoIsOneWordWithOneRoundTempo)
{
    ScorePiece piece = pieceOf({0, 0, 0, 0});
    piece.tempo = 600000;
    piece.tempoChanges = {{3840, 700000}, {4800, 800000}};
    const WrittenScore score = writeAndRead(piece, notationFrom("segment 0 C mp C\nnote 0 1920 1 1 C5\n"));
    ASSERT_EQ(score.of("metronome").size(), 1);
    EXPECT_DOUBLE_EQ(score.of("metronome")[0].tempo, 100);
    ASSERT_EQ(score.of("words").size(), 1);
    EXPECT_EQ(score.of("words")[0].text, QLatin1String("rit."));
    EXPECT_EQ(score.of("words")[0].measure, 2);
    EXPECT_EQ(score.of("words")[0].tempo, 80);
    EXPECT_TRUE(score.of("sound").isEmpty());
}
}

namespace
{
TEST(ScoreWriting, ADeviceThatFailsToWriteIsReported)
{
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    const TemplateNotation notation = notationFrom("segment 0 C mp C\nnote 0 480 1 1 C5\n");
    EXPECT_FALSE(writeScore(readOnly, pieceOf({0, 0}), notation));
}
}
