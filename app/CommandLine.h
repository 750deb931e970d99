// Reading the command line, palimora [OPTION]... outfile.mid [Nbeats] [randomSeed].
// Options may stand anywhere, up to "--": an argument that begins with "--",
// or with "-" and anything but a digit, is an option (OptionTable.h); "-"
// alone and "-" followed by a digit are positional. Option values are checked
// strictly, and a value is never taken from an argument that is itself an
// option (a value forgotten). The numbers follow the decimal integer rule, under which every
// text gives a number; one that does not read fully gets a warning.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OutputKinds.h"
#include "StyleCatalog.h"

struct OptionRow;

// The parts one after the other: messages are put together so.
std::string joined(std::initializer_list<std::string_view> parts);

// A number as the decimal integer rule reads it: skips leading white space,
// takes one optional sign and the decimal digits that follow, and saturates
// to the signed 32-bit range; no digits give 0. `full` tells whether the
// whole text was digits within that range, which is what earns no warning.
struct DecimalReading
{
    std::int32_t value;
    bool full;
};
DecimalReading readDecimalInteger(const char* text);

// The synopsis shown with every option error and in the help; a run without
// any argument shows the shorter usage line it always has.
inline constexpr const char* usageLine = "usage: palimora [OPTION]... outfile.mid [Nbeats] [randomSeed]\n";
inline constexpr const char* plainUsageLine = "usage: palimora outfile.mid [Nbeats] [randomSeed]\n";

// The path a save is given for an output path as typed: "-" is /dev/stdout.
const char* standardOutputAsPath(const char* typed);

// Whether `argument` is read as an option: "--name...", or "-" and anything
// but a digit.
bool looksLikeOption(std::string_view argument);

// Where an argument came from: what it is, the option row it belongs to,
// and where in it that option's value begins.
struct ArgumentSource
{
    enum class Role
    {
        program,
        option,  // an option, with its value when attached ("--key=D"), or "--"
        value,   // the value of the option before it
        outputPath,
        beats,
        seed,
        ignored, // after the seed
    };
    Role role = Role::program;
    const OptionRow* row = nullptr;             // for an option and a value
    std::size_t valueAt = std::string::npos;    // the value's first byte in the argument, if it holds one
};

struct CommandLine
{
    enum class Request
    {
        compose,
        usage,     // no output path
        help,
        version,
        listStyles,
        badOption, // `error` tells which and why
    };
    Request request = Request::compose;
    std::string error;        // one line, without its line feed
    bool anyArgument = false; // a run without any shows the plain usage line

    std::int32_t beats = 100;
    std::optional<std::uint32_t> seed;

    // One line each, without its line feed, for standard error: numbers
    // that did not read fully and arguments that were ignored.
    std::vector<std::string> warnings;

    bool quiet = false; // --quiet: no greeting and no "File saved" lines
    bool opening = false;
    bool ending = false;
    const Style* style = &defaultStyle(); // --style
    bool styleGiven = false;              // --style was typed, also naming the default
    std::optional<int> transposition; // --key
    bool flatKey = false;             // --key Gb, D#m, Abm, A#m: the other spelling of the same keys
    std::optional<KeyMode> keyMode;   // the mode --key named
    int tempo = 0;                    // --tempo in microseconds per quarter note; 0: not given
    std::string form;                 // --form; empty: not given
    const char* soundFont = nullptr;  // --soundfont, as typed; null: the system's default
    int count = 0;                    // --count: that many pieces, numbered; 0: one piece, as named
    std::vector<std::string> learnPaths; // --learn, as typed and in order; empty: the built-in template
    const char* serveAddress = nullptr; // --serve [ADDRESS:]PORT; null: compose, not serve

    // Each kind of output's path as typed (OutputKinds.h): the MIDI file's
    // is the first positional argument, the others their options' values;
    // null when not asked for. "-" is standard output.
    std::array<const char*, outputKindCount> paths{};
    const char* path(OutputKind kind) const { return paths[static_cast<std::size_t>(kind)]; }

    std::vector<std::string> typed;       // argv as typed, program first, for the score's page
    std::vector<ArgumentSource> sources;  // where each argument of `typed` came from
};

// Reads argv[1] to argv[argc - 1]. The first of a bad option, --help and
// --version decides the request; reading still goes on to the output path,
// so that messages can keep out of a piece written to standard output.
CommandLine readCommandLine(int argc, const char* const argv[]);

// The path of each kind of output for one piece (OutputKinds.h); empty for
// one not written.
using OutputNames = std::array<std::string, outputKindCount>;

// The command line of the single run that composes the piece of `seed` with
// the options of `line`, at the paths `names`: as typed, less --count and any
// ignored argument, with each output option's value and the MIDI file's path
// replaced by its name in `names`, Nbeats (100 when not typed) and the seed.
std::vector<std::string> singleRunLine(const CommandLine& line, std::uint32_t seed, const OutputNames& names);

// Whether `name` spells its key the less usual of two ways (Gb major, D#
// minor, Ab minor, A# minor), which the score then writes.
bool isOtherSpelling(std::string_view name);

// Whether `letters` is a song form for --form: one or more capitals A to Z.
bool isFormText(std::string_view letters);

// `text` as a number from `least` to `most`, when it is written in decimal
// digits alone (no sign, no blanks) and lies in that range.
std::optional<int> wholeNumberIn(std::string_view text, int least, int most);

// The tempos --tempo takes, in quarter notes a minute.
inline constexpr int slowestBeatsPerMinute = 40;
inline constexpr int fastestBeatsPerMinute = 240;

// Microseconds per quarter note at `bpm` quarter notes a minute, rounded.
constexpr int microsecondsPerQuarter(int bpm)
{
    return (60000000 + bpm / 2) / bpm;
}

// The tempo, in microseconds per quarter note, of `text` quarter notes a
// minute, when it is a whole number from 40 to 240 written in digits alone.
std::optional<int> tempoOfBeatsPerMinute(std::string_view text);
