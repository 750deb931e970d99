// The files a run writes, by the kinds of OutputKinds.h: the MIDI file and,
// when asked for, the score and the audio file of each piece, and --count's
// manifest. Where console lines go, what is refused before composing and the
// names of many pieces all follow from these lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"

struct OutputPath
{
    const OutputKindRow* kind;
    std::string typed;  // as typed, or numbered (--count); messages show it
    std::string save;   // where the save goes: "-" is /dev/stdout
};

// The outputs of one piece, in the order of the kinds, the MIDI file first.
// With --count, `index` (0 to count - 1) numbers each path: see numberedPath.
std::vector<OutputPath> outputPaths(const CommandLine& line, int index = -1);

// The outputs written once for all of --count's pieces: the manifest, named
// as the MIDI file is with its own extension (album.mid gives album.tsv).
// None for one piece.
std::vector<OutputPath> runOutputPaths(const CommandLine& line);

// The paths of `outputs` by kind, for singleRunLine.
OutputNames outputNames(const std::vector<OutputPath>& outputs);

// Whether any output names the file open as standard output: then the
// console lines go to standard error, so that they never mix with data.
bool anyOnStandardOutput(const std::vector<OutputPath>& outputs);

// Why the outputs cannot be written: the error line for the console and, for
// standard error, the system's reason ("palimora: PATH: Is a directory"),
// each without its line feed; both empty when nothing is refused.
struct Refusal
{
    std::string error;
    std::string reason;
};

// Refuses an empty path, a name without its kind's extension (but for
// standard output and a device, pipe or socket, which hold no file to
// lose), a path that can only name a directory, an output that would go to a
// terminal (no data is written on one), two outputs that name one file, and
// many pieces (`count` above 0) meant for standard output ("-", or a path
// whose data would go through it).
Refusal refusalOf(const std::vector<OutputPath>& outputs, int count);

// The name of piece `index` (0 to count - 1) of `count`: its number, from 1,
// zero-padded to the width of `count`, after a "-" before the extension of
// the path's last part ("piece.mid" gives "piece-07.mid" of 10, "take" gives
// "take-007" of 100; a leading dot starts no extension).
std::string numberedPath(std::string_view path, int index, int count);

// Refuses an output whose folder is not there (or is no folder), as its save
// would be refused later.
Refusal missingFolderOf(const std::vector<OutputPath>& outputs);
