/*
 * Parses pitch names and chord symbols, moves them by a spelled interval and respells them. A
 * pitch is handled both as a letter step (its staff position) and as a MIDI number. Transposing
 * moves the letter by the interval's letter count, then sets the alteration from the sounding
 * target, so the two always agree. Chord symbols move root and bass the same way. A per-kind table
 * of chord tones then decides whether the root must be respelled so no tone needs a double sharp
 * or flat; spellInChord uses the same table to rename a note as the chord tone it sounds as.
 */
#include "Spelling.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "MajorKeys.h"

namespace
{
constexpr std::array<int, 7> naturalSemitones = {0, 2, 4, 5, 7, 9, 11};

int floorDiv(int a, int b)
{
    // Rounds toward negative infinity where plain division truncates: floorDiv(-1, 7) is -1, not
    // 0, so staff position -1 is B of octave -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int naturalMidi(int letter, int octave)
{
    // C4 is 12 * 5 + 0 = 60.
    return 12 * (octave + 1) + naturalSemitones[letter];
}

int letterNumber(QChar c)
{
    switch (c.unicode())
    {
    case 'C': return 0;
    case 'D': return 1;
    case 'E': return 2;
    case 'F': return 3;
    case 'G': return 4;
    case 'A': return 5;
    case 'B': return 6;
    default: return -1;
    }
}

// Reads a letter and an optional '#' or 'b' at `at`, moving `at` past them.
bool parseLetterAndAccidental(const QString& text, qsizetype& at, SpelledPitch& pitch)
{
    if (at >= text.size() || letterNumber(text[at]) < 0)
        return false;
    pitch.letter = letterNumber(text[at++]);
    pitch.alter = 0;
    if (at < text.size() && (text[at] == u'#' || text[at] == u'b'))
        pitch.alter = text[at++] == u'#' ? 1 : -1;
    return true;
}

}

int SpelledPitch::midiNote() const
{
    return naturalMidi(letter, octave) + alter;
}

SpelledInterval intervalForTransposition(int transposition, bool flats)
{
    // The key a step within the octave leads to; six semitones lead to F
    // sharp or, with flats, to G flat.
    const int within = ((transposition % 12) + 12) % 12;
    // Example: -1 gives within 11 and octaves floorDiv(-12, 12) = -1, so the matching key's letter
    // steps are lowered by seven. When no key matches, the zero interval is returned.
    const int octaves = floorDiv(transposition - within, 12);
    for (const MajorKey& key : majorKeys)
        if ((key.semitones + 12) % 12 == within && (within != 6 || (key.fifths < 0) == flats))
            return {key.letters + 7 * octaves, transposition, key.fifths};
    return {};
}

bool parseSpelledPitch(const QString& name, SpelledPitch& pitch)
{
    qsizetype at = 0;
    if (!parseLetterAndAccidental(name, at, pitch))
        return false;
    const QString octave = name.mid(at);
    // Only "-1" or a single digit is accepted, so "C10" and "C" both fail.
    if (octave == QLatin1String("-1"))
        pitch.octave = -1;
    else if (octave.size() == 1 && octave[0].isDigit())
        pitch.octave = octave[0].digitValue();
    else
        return false;
    return true;
}

SpelledPitch transposePitch(const SpelledPitch& pitch, const SpelledInterval& interval)
{
    // The letter moves by the interval's letter steps and the alteration makes up the sound. D#4
    // (63) by 2 letters and 4 semitones lands on F4 (65) needing +2, so the loop steps to G4 (67)
    // with alteration 0.
    const int step = pitch.staffPosition() + interval.letters;
    SpelledPitch moved{((step % 7) + 7) % 7, 0, floorDiv(step, 7)};
    const int target = pitch.midiNote() + interval.semitones;
    moved.alter = target - naturalMidi(moved.letter, moved.octave);
    // Each letter step moves the alteration at least one semitone toward zero, so the loop ends.
    while (moved.alter > 1 || moved.alter < -1)
    {
        const int next = moved.staffPosition() + (moved.alter > 0 ? 1 : -1);
        moved.letter = ((next % 7) + 7) % 7;
        moved.octave = floorDiv(next, 7);
        moved.alter = target - naturalMidi(moved.letter, moved.octave);
    }
    return moved;
}

int keyAlteration(int fifths, int letter)
{
    // Sharps are added in the order F C G D A E B, flats in the reverse.
    constexpr std::array<int, 7> sharpOrder = {3, 0, 4, 1, 5, 2, 6};
    // With fifths 2, F then C are sharp; with -2, index 6 gives B then index 5 gives E, both flat.
    // Counts beyond seven act as seven.
    for (int i = 0; i < 7; ++i)
    {
        if (i < fifths && sharpOrder[i] == letter)
            return 1;
        if (i < -fifths && sharpOrder[6 - i] == letter)
            return -1;
    }
    return 0;
}

bool parseChordSymbol(const QString& text, ChordSymbol& chord)
{
    qsizetype at = 0;
    chord = {};
    if (!parseLetterAndAccidental(text, at, chord.root))
        return false;
    const qsizetype slash = text.indexOf(u'/', at);
    // The kind is everything between the accidental and the slash, or the rest of the text when
    // there is no slash.
    chord.kind = text.mid(at, slash < 0 ? -1 : slash - at);
    for (QChar c : chord.kind)
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return false;
    if (slash < 0)
        return true;
    qsizetype bassAt = slash + 1;
    chord.hasBass = parseLetterAndAccidental(text, bassAt, chord.bass);
    // The bass must end the text: "C/" and "C/Eb7" both fail.
    return chord.hasBass && bassAt == text.size();
}

namespace
{
struct ChordTone
{
    int letters;
    int semitones;
};

// The tones of a template chord kind above its root; the triad for kinds
// not listed.
const std::vector<ChordTone>& chordTones(const QString& kind)
{
    struct Entry
    {
        const char* kind;
        std::vector<ChordTone> tones;
    };
    // Each tone is given as letter steps and semitones above the root.
    static const Entry table[] = {
        {"", {{0, 0}, {2, 4}, {4, 7}}},
        {"m", {{0, 0}, {2, 3}, {4, 7}}},
        {"7", {{0, 0}, {2, 4}, {4, 7}, {6, 10}}},
        {"m7", {{0, 0}, {2, 3}, {4, 7}, {6, 10}}},
        {"maj7", {{0, 0}, {2, 4}, {4, 7}, {6, 11}}},
        {"6", {{0, 0}, {2, 4}, {4, 7}, {5, 9}}},
        {"m6", {{0, 0}, {2, 3}, {4, 7}, {5, 9}}},
        {"aug", {{0, 0}, {2, 4}, {4, 8}}},
        {"dim", {{0, 0}, {2, 3}, {4, 6}}},
        {"dim7", {{0, 0}, {2, 3}, {4, 6}, {6, 9}}},
        {"sus4", {{0, 0}, {3, 5}, {4, 7}}},
    };
    for (const Entry& e : table)
        if (kind == QLatin1String(e.kind))
            return e.tones;
    return table[0].tones;
}

int pitchClass(int letter, int alter)
{
    return ((naturalSemitones[letter] + alter) % 12 + 12) % 12;
}

// The alteration `letter` needs to sound as pitch class `pc`, -6..5.
int alterFor(int letter, int pc)
{
    // Adding 18 before the modulo maps the difference into -6..5: B (11) to pitch class 0 gives
    // -11, then 7, then 1, B sharp.
    return ((pc - naturalSemitones[letter]) % 12 + 18) % 12 - 6;
}

// The largest alteration the chord's tones need with `root`.
int widestAlteration(const SpelledPitch& root, const QString& kind)
{
    int widest = 0;
    const int rootPc = pitchClass(root.letter, root.alter);
    for (const ChordTone& t : chordTones(kind))
        widest = std::max(widest, std::abs(alterFor((root.letter + t.letters) % 7, (rootPc + t.semitones) % 12)));
    return widest;
}
}

ChordSymbol transposeChord(const ChordSymbol& chord, const SpelledInterval& interval)
{
    ChordSymbol moved = chord;
    moved.root = transposePitch(chord.root, interval);
    if (chord.hasBass)
        moved.bass = transposePitch(chord.bass, interval);
    if (widestAlteration(moved.root, moved.kind) > 1)
    {
        const int pc = pitchClass(moved.root.letter, moved.root.alter);
        // Tries the next letter up, then the one below (six steps up), keeping the root's pitch
        // class. G flat minor: A would need -3, F needs +1 and its chord F#, A, C# needs no
        // double, so F sharp is taken. The bass is not respelled.
        for (int step : {1, 6})
        {
            SpelledPitch other{(moved.root.letter + step) % 7, 0, moved.root.octave};
            other.alter = alterFor(other.letter, pc);
            if (std::abs(other.alter) <= 1 && widestAlteration(other, moved.kind) <= 1)
            {
                moved.root = other;
                break;
            }
        }
    }
    return moved;
}

SpelledPitch spellInChord(const SpelledPitch& pitch, const ChordSymbol& chord)
{
    const int pc = pitchClass(pitch.letter, pitch.alter);
    const int rootPc = pitchClass(chord.root.letter, chord.root.alter);
    for (const ChordTone& t : chordTones(chord.kind))
    {
        const int letter = (chord.root.letter + t.letters) % 7;
        // Tones of another pitch class, and a tone already on the pitch's letter, are skipped.
        if ((rootPc + t.semitones) % 12 != pc || letter == pitch.letter)
            continue;
        const int alter = alterFor(letter, pc);
        // A chord letter that would need a double alteration leaves the pitch as written.
        if (std::abs(alter) > 1)
            return pitch;
        // The same key, on the letter the chord names: the octave follows.
        SpelledPitch spelled{letter, alter, pitch.octave};
        // Both spellings share a pitch class, so the difference is whole octaves: B#3 (60) in C
        // becomes C3 (48), and 12 / 12 lifts it to C4.
        spelled.octave += (pitch.midiNote() - spelled.midiNote()) / 12;
        return spelled;
    }
    return pitch;
}

ChordKind musicXmlKind(const QString& kind)
{
    struct Entry
    {
        const char* kind;
        ChordKind xml;
    };
    static constexpr Entry table[] = {
        {"", {"major", ""}},
        {"m", {"minor", "m"}},
        {"7", {"dominant", "7"}},
        {"m7", {"minor-seventh", "m7"}},
        {"maj7", {"major-seventh", "maj7"}},
        {"6", {"major-sixth", "6"}},
        {"m6", {"minor-sixth", "m6"}},
        {"aug", {"augmented", "+"}},
        {"dim", {"diminished", "dim"}},
        {"dim7", {"diminished-seventh", "dim7"}},
        {"sus4", {"suspended-fourth", "sus4"}},
    };
    for (const Entry& e : table)
        if (kind == QLatin1String(e.kind))
            return e.xml;
    // Kinds not in the table get no display text.
    return {"other", nullptr};
}

char letterName(int letter)
{
    // Valid only for letters 0..6.
    return "CDEFGAB"[letter];
}
