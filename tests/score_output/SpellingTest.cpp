/*
 * Tests pitch and chord spelling: a semitone count turned into a spelled interval, how moved names
 * fall in the key, chord symbols moved with the key, notes respelled to their chord's letters, and
 * names the parsers reject. Small helpers parse a name, failing the test if it cannot be parsed,
 * and write a pitch or chord back as text, so every case compares strings. A parameterised test
 * runs twelve transpositions, from -4 to 7, over the template's C major scale and its chromatic
 * names.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>

#include "NamedCases.h"
#include "Spelling.h"

namespace
{
SpelledPitch pitch(const char* name)
{
    SpelledPitch p;
    // A failed parse is recorded as a test failure, but p is still returned, so the calling test
    // keeps running with whatever p then holds.
    EXPECT_TRUE(parseSpelledPitch(QString::fromLatin1(name), p)) << name;
    return p;
}

QString written(const SpelledPitch& p)
{
    // The count of signs equals the size of alter: 2 writes "##", -1 writes "b", and 0 writes
    // nothing.
    const QString accidentals = p.alter > 0 ? QString(p.alter, u'#') : QString(-p.alter, u'b');
    return QString(QLatin1Char(letterName(p.letter))) + accidentals + QString::number(p.octave);
}

QString written(const ChordSymbol& c)
{
    // Octave 0 writes a single trailing digit, which chopped(1) removes: a root of F sharp writes
    // "F#0", becomes "F#", and kind "m" makes "F#m".
    QString text = written(SpelledPitch{c.root.letter, c.root.alter, 0}).chopped(1) + c.kind;
    if (c.hasBass)
        text += u'/' + written(SpelledPitch{c.bass.letter, c.bass.alter, 0}).chopped(1);
    return text;
}

struct KeyCase : testsupport::Named
{
    int transposition;
    int fifths;
    // The template's C major scale and its chromatic names, as the key writes them.
    const char* scale;
    const char* chromatic;  // C#4 Eb4 F#4 G#4 Ab4 Bb4
};

class Keys : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(Keys, SpellsTheTemplatesNamesInTheKeyWithoutDoubleAccidentals)
{
    const KeyCase& c = GetParam();
    const SpelledInterval interval = intervalForTransposition(c.transposition);
    EXPECT_EQ(interval.fifths, c.fifths);
    QStringList scale, chromatic;
    for (const char* name : {"C4", "D4", "E4", "F4", "G4", "A4", "B4"})
    {
        const SpelledPitch moved = transposePitch(pitch(name), interval);
        // The MIDI note must move by exactly the transposition, so spelling chooses a name but
        // never changes the sounding pitch.
        EXPECT_EQ(moved.midiNote(), pitch(name).midiNote() + c.transposition) << name;
        // A scale degree must carry the key signature's own alteration for its letter, so no
        // accidental is needed on it.
        EXPECT_EQ(moved.alter, keyAlteration(c.fifths, moved.letter)) << name << " leaves the key";
        scale << written(moved);
    }
    for (const char* name : {"C#4", "Eb4", "F#4", "G#4", "Ab4", "Bb4"})
    {
        const SpelledPitch moved = transposePitch(pitch(name), interval);
        EXPECT_EQ(moved.midiNote(), pitch(name).midiNote() + c.transposition) << name;
        // Chromatic names may leave the key, but only by a single sharp or flat.
        EXPECT_LE(std::abs(moved.alter), 1) << name;
        chromatic << written(moved);
    }
    EXPECT_EQ(scale.join(u' '), QLatin1String(c.scale));
    EXPECT_EQ(chromatic.join(u' '), QLatin1String(c.chromatic));
}

// Transpositions -4 to 7 give twelve semitone shifts, one case for each. The fifths column is the
// key signature the interval must produce; transposition 6, for example, expects 6 and the scale
// F#4 up to E#5.
const KeyCase keyCases[] = {
    {"AFlat", -4, -4, "Ab3 Bb3 C4 Db4 Eb4 F4 G4", "A3 Cb4 D4 E4 Fb4 Gb4"},
    {"A", -3, 3, "A3 B3 C#4 D4 E4 F#4 G#4", "A#3 C4 D#4 E#4 F4 G4"},
    {"BFlat", -2, -2, "Bb3 C4 D4 Eb4 F4 G4 A4", "B3 Db4 E4 F#4 Gb4 Ab4"},
    {"B", -1, 5, "B3 C#4 D#4 E4 F#4 G#4 A#4", "B#3 D4 E#4 G4 G4 A4"},
    {"C", 0, 0, "C4 D4 E4 F4 G4 A4 B4", "C#4 Eb4 F#4 G#4 Ab4 Bb4"},
    {"DFlat", 1, -5, "Db4 Eb4 F4 Gb4 Ab4 Bb4 C5", "D4 Fb4 G4 A4 A4 Cb5"},
    {"D", 2, 2, "D4 E4 F#4 G4 A4 B4 C#5", "D#4 F4 G#4 A#4 Bb4 C5"},
    {"EFlat", 3, -3, "Eb4 F4 G4 Ab4 Bb4 C5 D5", "E4 Gb4 A4 B4 Cb5 Db5"},
    {"E", 4, 4, "E4 F#4 G#4 A4 B4 C#5 D#5", "E#4 G4 A#4 B#4 C5 D5"},
    {"F", 5, -1, "F4 G4 A4 Bb4 C5 D5 E5", "F#4 Ab4 B4 C#5 Db5 Eb5"},
    {"FSharp", 6, 6, "F#4 G#4 A#4 B4 C#5 D#5 E#5", "G4 A4 B#4 D5 D5 E5"},
    {"G", 7, 1, "G4 A4 B4 C5 D5 E5 F#5", "G#4 Bb4 C#5 D#5 Eb5 F5"},
};
PALIMORA_NAMED_CASES(Transpositions, Keys, keyCases);

TEST(Spelling, OctavesFollowTheLetterAcrossC)
{
    // The octave number turns over at C, not at A: B4 raised a semitone is C5, and C4 lowered a
    // semitone is B3.
    EXPECT_EQ(written(transposePitch(pitch("B4"), intervalForTransposition(1))), QLatin1String("C5"));
    EXPECT_EQ(written(transposePitch(pitch("C4"), intervalForTransposition(-1))), QLatin1String("B3"));
    EXPECT_EQ(written(transposePitch(pitch("C4"), intervalForTransposition(-4))), QLatin1String("Ab3"));
    // 12 + 2 is an octave plus a whole tone, so E2 moves to F#3.
    EXPECT_EQ(written(transposePitch(pitch("E2"), intervalForTransposition(12 + 2))), QLatin1String("F#3"));
}

TEST(Spelling, ChordSymbolsMoveWithTheKey)
{
    struct Case
    {
        const char* symbol;
        int transposition;
        const char* moved;
    };
    // A root whose tones would need a double sharp or flat takes the
    // neighbouring letter: G flat minor (B double flat) is F sharp minor.
    for (const Case& c : {Case{"Fm/C", 6, "Bm/F#"}, Case{"Bb", -4, "Gb"}, Case{"Caug", 1, "Dbaug"},
                          Case{"G7", -1, "F#7"}, Case{"F/D", 3, "Ab/F"}, Case{"Fm6", 0, "Fm6"},
                          Case{"Fm", 1, "F#m"}, Case{"E7", -1, "Eb7"}, Case{"Bm", -1, "A#m"}})
    {
        ChordSymbol chord;
        ASSERT_TRUE(parseChordSymbol(QString::fromLatin1(c.symbol), chord)) << c.symbol;
        EXPECT_EQ(written(transposeChord(chord, intervalForTransposition(c.transposition))), QLatin1String(c.moved))
            << c.symbol << " by " << c.transposition;
    }
}

TEST(Spelling, NotesTakeTheLettersOfTheirChord)
{
    struct Case
    {
        const char* note;
        const char* chord;
        const char* written;
    };
    for (const Case& c : {Case{"Bbb4", "F#m", "A4"}, Case{"Gb4", "F#m", "F#4"}, Case{"Db5", "F#m", "C#5"},
                          Case{"B3", "Cb", "Cb4"}, Case{"G4", "Eb7", "G4"}, Case{"E4", "F#m", "E4"}})
    {
        SpelledPitch note;
        ChordSymbol chord;
        ASSERT_TRUE(parseChordSymbol(QString::fromLatin1(c.chord), chord)) << c.chord;
        const QString name = QString::fromLatin1(c.note);
        if (name.startsWith(QLatin1String("Bbb")))  // no double flat in the notation: built by hand
            note = {6, -2, 4};
        else
            ASSERT_TRUE(parseSpelledPitch(name, note)) << c.note;
        // Only the letter and alteration change: Bbb4 in F sharp minor is written A4, and the next
        // check confirms the MIDI note stays the same.
        const SpelledPitch spelled = spellInChord(note, chord);
        EXPECT_EQ(written(spelled), QLatin1String(c.written)) << c.note << " in " << c.chord;
        EXPECT_EQ(spelled.midiNote(), note.midiNote()) << c.note;
    }
}

TEST(Spelling, RejectsWhatIsNotAName)
{
    SpelledPitch p;
    ChordSymbol chord;
    for (const char* name : {"", "H4", "C", "C#", "Cx4", "C10", "c4", "C 4", "C+4", "Bb-2"})
        EXPECT_FALSE(parseSpelledPitch(QString::fromLatin1(name), p)) << name;
    for (const char* symbol : {"", "H", "C/", "C/H", "Cm/Eb7", "C-m"})
        EXPECT_FALSE(parseChordSymbol(QString::fromLatin1(symbol), chord)) << symbol;
    // A negative octave is accepted here, and C-1 is MIDI note 0, while "Bb-2" was rejected above.
    EXPECT_TRUE(parseSpelledPitch(QStringLiteral("C-1"), p));
    EXPECT_EQ(p.midiNote(), 0);
}
}
