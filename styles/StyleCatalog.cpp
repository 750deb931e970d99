/*
 * Keeps the eight styles in one constexpr array and answers every lookup from it: the span of all
 * styles, the first entry as the default, a linear search by name, the text that --list-styles
 * prints, and the error text for a --key in the wrong mode. The array's order is the order in
 * which styles are listed and printed, and it also decides the default. Every returned pointer,
 * reference and view points into this array of static storage, so each stays valid for the whole
 * run.
 */
#include "StyleCatalog.h"

#include <array>

namespace
{
// The default keeps the template's own tempo range: the ten tempos from 92.3
// to 133.3 quarter notes a minute that its walk has always drawn from. The
// others span about a quarter of their middle tempo, as a player's would.
constexpr std::array<Style, 8> catalog{{
    {"ballad", "Ballad",
     "Broken chords lilting in the left hand under a singing tune, now and then syncopated, with the pedal.",
     ":/palimora.mid", ":/palimoradata", ":/palimoranotation", KeyMode::major, 450000, 650000},
    {"nocturne", "Nocturne",
     "A slow song in a minor key over wide broken chords, soft and pedalled.",
     ":/styles/nocturne/performance.mid", ":/styles/nocturne/chords", ":/styles/nocturne/notation",
     KeyMode::minor, 789473, 1034482},
    {"chorale", "Chorale",
     "Four voices moving together a chord at a time, slow and mostly dry.",
     ":/styles/chorale/performance.mid", ":/styles/chorale/chords", ":/styles/chorale/notation",
     KeyMode::major, 750000, 1000000},
    {"ragtime", "Rag",
     "An octave bass answered by a chord on the offbeat under a syncopated tune, dry and bright.",
     ":/styles/ragtime/performance.mid", ":/styles/ragtime/chords", ":/styles/ragtime/notation",
     KeyMode::major, 555555, 681818},
    {"sonatina", "Sonatina",
     "A quick classical tune in four-bar phrases over an Alberti bass.",
     ":/styles/sonatina/performance.mid", ":/styles/sonatina/chords", ":/styles/sonatina/notation",
     KeyMode::major, 434782, 535714},
    {"minimal", "Ostinato",
     "One figure in sixteenths repeated over a held bass under long notes, soft and even.",
     ":/styles/minimal/performance.mid", ":/styles/minimal/chords", ":/styles/minimal/notation",
     KeyMode::minor, 652173, 789473},
    {"barcarolle", "Barcarolle",
     "Triplets swelling up from the bass and back under a singing tune, pedalled, in long waves of loud and soft.",
     ":/styles/barcarolle/performance.mid", ":/styles/barcarolle/chords", ":/styles/barcarolle/notation",
     KeyMode::major, 909090, 1111111},
    {"march", "March",
     "Octaves striding on the beat and chords between under a dotted tune, loud, accented and dry.",
     ":/styles/march/performance.mid", ":/styles/march/chords", ":/styles/march/notation",
     KeyMode::major, 483870, 600000},
}};
}

std::span<const Style> styles()
{
    // The span views the array itself rather than a copy, so comparing the addresses of entries
    // works, as the command-line tests do with &defaultStyle().
    return catalog;
}

const Style& defaultStyle()
{
    // Whichever entry stands first is the default, so reordering the table changes what a run
    // without --style composes.
    return catalog.front();
}

const Style* findStyle(std::string_view name)
{
    // The comparison is exact and case-sensitive, so "Nocturne" finds nothing and the caller gets
    // null. The first match is returned, and the eight names shown are distinct.
    for (const Style& style : catalog)
        if (style.name == name)
            return &style;
    return nullptr;
}

std::string styleList()
{
    std::string list;
    // Every line ends in "\n", the last one too, and no header is written. No sentence in the
    // table holds a tab, so the first tab on each line ends the name.
    for (const Style& style : catalog)
        list.append(style.name).append("\t").append(style.sentence).append("\n");
    return list;
}

std::string_view modeName(KeyMode mode)
{
    // Any value other than minor reads as "major".
    return mode == KeyMode::minor ? "minor" : "major";
}

std::string keyModeRefusal(std::string_view subject, KeyMode mode, KeyMode named)
{
    // Traced for subject "the nocturne style", mode minor and named major: "Error: the nocturne
    // style is in a minor key: --key takes a minor key such as Am, C#m or Ebm, not a major one!".
    // The examples come from `mode`, and the closing words from `named`.
    std::string text = "Error: ";
    text.append(subject).append(" is in a ").append(modeName(mode)).append(" key: --key takes ");
    text.append(mode == KeyMode::minor ? "a minor key such as Am, C#m or Ebm" : "a major key such as C, D or Bb");
    text.append(", not a ").append(modeName(named)).append(" one!");
    return text;
}
