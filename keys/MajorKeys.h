// The keys a piece can be in, listed once: the template's C major moved by
// -4 to +7 semitones. Reading --key, the help, the bash completion and the
// score's spelling all take their names and steps from this list.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct MajorKey
{
    std::string_view name; // as typed after --key and shown: "F#", "Bb"
    int semitones;         // the transposition from C, -4 to +7
    int letters;           // letter steps up from C to the key's tonic, 0 to 6
    int fifths;            // the key signature: sharps positive, flats negative
};

// In the order the help lists them. F# and Gb sound the same; Gb is the one
// spelled with flats.
inline constexpr std::array<MajorKey, 13> majorKeys{{
    {"C", 0, 0, 0},
    {"Db", 1, 1, -5},
    {"D", 2, 1, 2},
    {"Eb", 3, 2, -3},
    {"E", 4, 2, 4},
    {"F", 5, 3, -1},
    {"F#", 6, 3, 6},
    {"Gb", 6, 4, -6},
    {"G", 7, 4, 1},
    {"Ab", -4, 5, -4},
    {"A", -3, 5, 3},
    {"Bb", -2, 6, -2},
    {"B", -1, 6, 5},
}};

// The minor keys a style in minor can be in: its C minor moved by -4 to +7
// semitones, in the order the help lists them. D# and Eb minor sound the same
// (and G# and Ab, A# and Bb): the first of each pair is the usual spelling.
inline constexpr std::array<MajorKey, 15> minorKeys{{
    {"Cm", 0, 0, -3},   {"C#m", 1, 0, 4}, {"Dm", 2, 1, -1},  {"Ebm", 3, 2, -6}, {"D#m", 3, 1, 6},
    {"Em", 4, 2, 1},    {"Fm", 5, 3, -4}, {"F#m", 6, 3, 3},  {"Gm", 7, 4, -2},  {"G#m", -4, 4, 5},
    {"Abm", -4, 5, -7}, {"Am", -3, 5, 0}, {"Bbm", -2, 6, -5}, {"A#m", -2, 5, 7}, {"Bm", -1, 6, 2},
}};

// The minor key named `name` exactly, or null.
constexpr const MajorKey* minorKeyNamed(std::string_view name)
{
    for (const MajorKey& key : minorKeys)
        if (key.name == name)
            return &key;
    return nullptr;
}

// The minor keys' names, as majorKeyNames gives the major ones.
inline std::string minorKeyNames(std::string_view separator, std::string_view last)
{
    std::string text;
    for (std::size_t k = 0; k < minorKeys.size(); ++k)
        text.append(k == 0 ? "" : k + 1 == minorKeys.size() ? last : separator).append(minorKeys[k].name);
    return text;
}

// The key named `name` exactly, or null.
constexpr const MajorKey* majorKeyNamed(std::string_view name)
{
    for (const MajorKey& key : majorKeys)
        if (key.name == name)
            return &key;
    return nullptr;
}

// The major or minor key named `name` exactly ("D", "F#m"), or null.
constexpr const MajorKey* keyNamed(std::string_view name)
{
    const MajorKey* major = majorKeyNamed(name);
    return major != nullptr ? major : minorKeyNamed(name);
}

// The names joined by `separator`, the last two by `last`: "C, Db, ... Bb or
// B" for messages, "C Db ... B" for the shell.
inline std::string majorKeyNames(std::string_view separator, std::string_view last)
{
    std::string text;
    for (std::size_t k = 0; k < majorKeys.size(); ++k)
        text.append(k == 0 ? "" : k + 1 == majorKeys.size() ? last : separator).append(majorKeys[k].name);
    return text;
}
