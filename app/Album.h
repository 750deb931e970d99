// Many pieces of one run (--count): the seed of each, chosen so that
// neighbouring pieces are unrelated in tempo and key, and the manifest that
// says which seed made which file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The seed of piece `index` (from 0) of a run starting at `first`: `first`,
// then `first` plus multiples of a large odd step, wrapping as seeds do.
// Consecutive seeds would start the generator on neighbouring states, so
// that the first draws (the key, then the tempo) would climb together.
std::uint32_t pieceSeed(std::uint32_t first, int index);

// One line of the manifest for a piece.
struct ManifestLine
{
    std::string file;                 // the MIDI file
    std::uint32_t seed = 0;
    std::string key;                  // "Eb"
    int tempo = 0;                    // microseconds per quarter note
    std::int32_t bars = 0;
    std::vector<std::string> others;  // the other files of the piece: score, audio
};

// The manifest, tab-separated: a line naming the columns, then a line for
// each piece (file, seed as typed back, key, quarter notes a minute to a
// tenth, bars, and the other files' names, blank-separated). In a name, a
// tab, a line break, a carriage return and a backslash are written "\t",
// "\n", "\r" and "\\", so that every piece keeps one line of six fields.
std::string manifestText(const std::vector<ManifestLine>& lines);
