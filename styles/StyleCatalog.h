// The styles the program composes in: the template performance under a name
// of its own, first and the default, and the styles arranged beside it, each
// with its embedded resources, its mode and the tempo range it is played in
// when no tempo is asked for.
#pragma once

#include <span>
#include <string>
#include <string_view>

enum class KeyMode
{
    major,
    minor,
};

struct Style
{
    std::string_view name;        // what --style takes: "nocturne"
    std::string_view title;       // the score's title, before the key: "Nocturne"
    std::string_view sentence;    // --list-styles: how it sounds, one sentence
    const char* performancePath;  // the template performance, a resource path
    const char* chordTextPath;    // its chord text
    const char* notationPath;     // its notation
    KeyMode mode;                 // the mode it is written and played in (its tonic is C)
    int fastestTempo;             // the tempo range a piece's tempo is drawn from,
    int slowestTempo;             // in microseconds per quarter note
};

// Every style, the default first.
std::span<const Style> styles();

// The style a run without --style composes in.
const Style& defaultStyle();

// The style named `name`, or null.
const Style* findStyle(std::string_view name);

// What --list-styles prints: one style a line, its name, a tab, its sentence.
std::string styleList();

// "major" or "minor".
std::string_view modeName(KeyMode mode);

// The refusal of a --key in mode `named` for music in mode `mode`, whose
// subject names the music: "Error: the nocturne style is in a minor key: ...".
std::string keyModeRefusal(std::string_view subject, KeyMode mode, KeyMode named);
