// Every kind of file a run writes, one row each: the option that names it,
// what messages call it, the extensions its name may end in and how --count
// numbers it. The options that name a file point to their row
// (OptionTable.h); the run has one writer for each kind (main.cpp), which
// makes its content and saves it by the rules of FileSaving.h. Adding an
// output is a row here, an option row pointing to it and its writer.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

enum class OutputKind
{
    midi,     // the piece
    score,    // --score: its MusicXML, compressed when named .mxl
    audio,    // --audio: its sound
    manifest, // --count: which seed made which file
};
inline constexpr std::size_t outputKindCount = 4;

// How --count names the file.
enum class Numbering
{
    eachPiece,        // one per piece, numbered before the extension (numberedPath)
    oncePerRun,       // one for all the pieces, beside the MIDI files, named as they are with `extensions`
};

struct OutputKindRow
{
    OutputKind kind;
    std::string_view option;     // "--score"; empty for a file no option names
    std::string_view what;       // "score", as messages name it
    std::string_view extensions; // what its name ends in, any letter case ("musicxml|xml|mxl"); empty: anything
    Numbering numbering;
    bool onlyWhenCounted;        // written only with --count
};

std::span<const OutputKindRow> outputKinds();
const OutputKindRow& outputKind(OutputKind kind);

// Whether `path` ends in "." and one of `row`'s extensions, in any letter case.
bool hasExtensionOf(const OutputKindRow& row, std::string_view path);

// The extensions as a reader is told them: ".musicxml, .xml or .mxl".
std::string extensionList(const OutputKindRow& row);
