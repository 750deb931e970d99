// Naming the chord of each two-beat segment from the notes that sound in it:
// root, quality and bass, spelt as the chord text's harmonies are (C, Am,
// G7, Bbmaj7, F6, Fm6, Bdim, Caug, F/A). A segment whose harmony changes in
// its middle takes the chord that sounds longest.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "KeyFinding.h"
#include "SoundingNotes.h"

enum class ChordQuality
{
    major,
    minor,
    diminished,
    augmented,
    dominantSeventh,
    majorSeventh,
    minorSeventh,
    majorSixth,
    minorSixth,
};

struct Chord
{
    int root = 0; // pitch class, 0 = C
    ChordQuality quality = ChordQuality::major;
    int bass = 0; // pitch class of the lowest chord tone heard
    bool operator==(const Chord&) const = default;
};

// The triad a quality is built on: sevenths and sixths count as their major
// or minor triad, for comparing a chord's root and quality with another's.
ChordQuality triadOf(ChordQuality quality);

// The chord of each of `segments` segments of 1920 ticks from tick 0, heard in
// `key`; a segment where nothing sounds takes the chord before it (the one
// after it at the start).
std::vector<Chord> recogniseChords(const std::vector<SoundingNote>& notes, std::int64_t segments, Key key);

// The chord symbol of a learned token: the token without its number (G7:2
// is G7).
QString symbolOfToken(const QString& token);

// The chord's symbol: root, quality and, when the bass is another chord tone,
// a slash and the bass ("F/A"); black keys as flats, but F#.
QString chordSymbol(const Chord& chord);
