/*
 * Checks readTemplateNotation against the fixture file named by PALIMORA_SCORE_FIXTURE and against
 * short malformed texts, each of which must be refused with its exact message. It also checks
 * loadTemplateNotation once the program's embedded resources are unregistered. The malformed texts
 * show the format: a "palimoranotation 1" header, which comment lines may precede, then segment,
 * note and pedal records, each of which must come after the first segment.
 */
#include <gtest/gtest.h>

#include <array>

#include <QFile>

#include "NamedCases.h"
#include "TemplateNotation.h"

// The embedded resources' registration (rcc's functions for palimora.qrc),
// which this program links for the score stage's tests.
int qInitResources_palimora();
int qCleanupResources_palimora();

namespace
{
// EXPECT rather than ASSERT lets the helper return a value, so an unopened fixture reaches the
// reader as empty bytes and fails there.
QByteArray fixtureBytes()
{
    QFile file(QStringLiteral(PALIMORA_SCORE_FIXTURE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(NotationReading, ReadsSegmentsChordsAndEventsInOrder)
{
    TemplateNotation notation;
    QString error;
    ASSERT_TRUE(readTemplateNotation(fixtureBytes(), notation, error)) << qPrintable(error);
    // The fixture holds four segments, and the checks below look mostly at index 1.
    ASSERT_EQ(notation.segments.size(), 4);

    const NotationSegment& second = notation.segments[1];
    EXPECT_EQ(second.token, QLatin1String("Amp"));
    EXPECT_EQ(second.dynamic, QLatin1String("p"));
    ASSERT_EQ(second.chords.size(), 2);
    EXPECT_EQ(second.chords[1].tick, 960);
    EXPECT_EQ(second.chords[1].chord.kind, QLatin1String("7"));
    ASSERT_EQ(second.events.size(), 14);
    // Events keep file order, so the pedal record that comes ahead of the notes reads first.
    EXPECT_EQ(second.events[0].kind, NotationEvent::Pedal);
    EXPECT_EQ(second.events[0].value, 0);
    const NotationEvent& last = second.events.last();
    EXPECT_EQ(last.kind, NotationEvent::Note);
    // Comparing the fields as arrays prints all five on a mismatch: the last note starts at 1600,
    // lasts 320, sits on staff 2 in voice 1 and is MIDI 62.
    EXPECT_EQ((std::array{last.start, last.length, last.staff, last.voice, last.pitch.midiNote()}),
              (std::array{1600, 320, 2, 1, 62}));
    EXPECT_EQ(notation.segments[2].events[2].pitch.midiNote(), 68);  // Ab4
}

// Each case's first initializer goes to testsupport::Named, then the resource text, then the exact
// error expected.
struct MalformedCase : testsupport::Named
{
    const char* text;
    const char* error;
};

class MalformedNotation : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedNotation, IsRefusedWithTheLine)
{
    TemplateNotation notation;
    QString error;
    EXPECT_FALSE(readTemplateNotation(QByteArray(GetParam().text), notation, error));
    EXPECT_EQ(error, QLatin1String(GetParam().error));
}

// Line numbers count from 1, including the header. A chord past the segment, C@1920, gets the same
// bad-symbol message as the unknown H@960.
const MalformedCase malformedCases[] = {
    {"Empty", "", "empty notation resource"},
    {"OtherVersion", "palimoranotation 2\n", "line 1: not a notation resource of version 1"},
    {"HeaderOnly", "# comment\npalimoranotation 1\n", "no segment"},
    {"NoteBeforeSegment", "palimoranotation 1\nnote 0 480 1 1 C4\n", "line 2: note before the first segment"},
    {"SegmentOutOfOrder", "palimoranotation 1\nsegment 1 C mp C\n", "line 2: segment 1 out of order"},
    {"SegmentWithoutChord", "palimoranotation 1\nsegment 0 C mp\n",
     "line 2: a segment needs an index, a token, a dynamic and a chord"},
    {"UnknownDynamic", "palimoranotation 1\nsegment 0 C loud C\n", "line 2: unknown dynamic \"loud\""},
    {"BadChord", "palimoranotation 1\nsegment 0 C mp C H@960\n", "line 2: bad chord symbol \"H@960\""},
    {"ChordPastTheSegment", "palimoranotation 1\nsegment 0 C mp C@1920\n", "line 2: bad chord symbol \"C@1920\""},
    {"BadName", "palimoranotation 1\nsegment 0 C mp C\nnote 0 480 1 1 H4\n",
     "line 3: a note needs a start, a length, a staff 1-2, a voice 1-2 and a name"},
    {"ThirdStaff", "palimoranotation 1\nsegment 0 C mp C\nnote 0 480 3 1 C4\n",
     "line 3: a note needs a start, a length, a staff 1-2, a voice 1-2 and a name"},
    {"NegativeStart", "palimoranotation 1\nsegment 0 C mp C\nnote -240 480 1 1 C4\n",
     "line 3: a note needs a start, a length, a staff 1-2, a voice 1-2 and a name"},
    {"MissingField", "palimoranotation 1\nsegment 0 C mp C\nnote 0 480 1 C4\n",
     "line 3: a note needs a start, a length, a staff 1-2, a voice 1-2 and a name"},
    {"PedalValue", "palimoranotation 1\nsegment 0 C mp C\npedal 0 128\n",
     "line 3: a pedal needs a tick and a value 0-127"},
    {"UnknownRecord", "palimoranotation 1\nsegment 0 C mp C\nchord C\n", "line 3: unknown record \"chord\""},
};
PALIMORA_NAMED_CASES(Resources, MalformedNotation, malformedCases);

TEST(NotationReading, AnAbsentResourceIsReportedNotRead)
{
    qCleanupResources_palimora(); // as in a program built without them
    TemplateNotation notation;
    QString error;
    // The message must begin with the path and ": ", so the reason follows the resource named.
    EXPECT_FALSE(loadTemplateNotation(notation, QStringLiteral(":/palimoranotation"), error));
    EXPECT_TRUE(error.startsWith(QLatin1String(":/palimoranotation: "))) << qPrintable(error);
    // Re-registering restores the resources for any later test in the same program.
    qInitResources_palimora();
}
}
