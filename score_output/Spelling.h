// Spelled pitches and chord symbols, and how a transposition moves them: the
// piece's key is C major moved by a spelled interval (+1 is D flat, not C
// sharp), and every written name moves by that same interval, so that the
// score reads in its key without double sharps or flats.
#pragma once

#include <QHashFunctions>
#include <QString>

// A written pitch: letter (0 C ... 6 B), alteration in semitones, octave (C4
// is MIDI note 60).
struct SpelledPitch
{
    int letter = 0;
    int alter = 0;
    int octave = 4;

    int midiNote() const;
    // Letter steps up from C0, a step per staff line and space: where the
    // note stands on a staff, whatever its alteration.
    int staffPosition() const { return letter + 7 * octave; }
    bool operator==(const SpelledPitch&) const = default;
};
inline size_t qHash(const SpelledPitch& p, size_t seed = 0) noexcept
{
    return qHashMulti(seed, p.letter, p.alter, p.octave);
}

// A transposition of -4..+7 semitones (other values work, by octaves) as a
// spelled interval, with the key signature of C major moved by it. Six
// semitones up lead to F sharp major, or to G flat major when `flats`.
struct SpelledInterval
{
    int letters = 0;    // letter steps, octaves included
    int semitones = 0;
    int fifths = 0;     // key signature: sharps positive, flats negative
};

// The interval and key signature of a template in C major (in C minor when
// `minor`) moved by `transposition` semitones; `flats` takes the other of two
// spellings where the key has two (G flat major, D sharp, A flat and A sharp
// minor).
SpelledInterval intervalForTransposition(int transposition, bool flats = false, bool minor = false);

// "C4", "Bb4", "F#3": false when `name` is not a letter A-G, an optional '#'
// or 'b', and an octave -1..9.
bool parseSpelledPitch(const QString& name, SpelledPitch& pitch);

// `pitch` moved by `interval`; a double sharp or flat that would result is
// written as its neighbouring letter instead.
SpelledPitch transposePitch(const SpelledPitch& pitch, const SpelledInterval& interval);

// The alteration the key signature of `fifths` gives `letter`.
int keyAlteration(int fifths, int letter);

// A chord symbol as the template writes it: root, kind text ("", "m", "7",
// "aug", "m6", ...), optional bass after '/'.
struct ChordSymbol
{
    SpelledPitch root;       // octave unused
    QString kind;
    bool hasBass = false;
    SpelledPitch bass;       // octave unused
    bool operator==(const ChordSymbol&) const = default;
};
inline size_t qHash(const ChordSymbol& c, size_t seed = 0) noexcept
{
    return qHashMulti(seed, c.root, c.kind, c.hasBass, c.bass);
}

// "Fm/C", "G7", "Bb", "Caug": false unless it is a letter A-G with an
// optional '#' or 'b', a kind of letters and digits, and an optional '/' bass.
bool parseChordSymbol(const QString& text, ChordSymbol& chord);

// `chord` moved by `interval`; a root whose chord would need a double sharp
// or flat (G flat minor's B double flat) is written as its neighbouring
// letter (F sharp minor).
ChordSymbol transposeChord(const ChordSymbol& chord, const SpelledInterval& interval);

// `pitch` written as the tone of `chord` it sounds as (the third of F sharp
// minor as A, not B double flat or G double sharp), else as it is.
SpelledPitch spellInChord(const SpelledPitch& pitch, const ChordSymbol& chord);

// The MusicXML kind value and its display text for a template kind.
struct ChordKind
{
    const char* value;
    const char* text;
};
ChordKind musicXmlKind(const QString& kind);

// 'C'..'B' for a letter number.
char letterName(int letter);
