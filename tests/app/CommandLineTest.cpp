/*
 * Tests the command-line reader and its helpers against tables of cases. These cover
 * readDecimalInteger's reading of numbers, what readCommandLine makes of a line (request, output
 * paths, numbers, flags, warnings and errors), key and tempo parsing, style selection, numbered
 * paths, and the line rebuilt for one piece of a --count run. Every test of readCommandLine goes
 * through read, which puts the program name before the arguments. Each case is checked separately,
 * and SCOPED_TRACE names the arguments of any case that fails.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "MajorKeys.h"
#include "OutputPaths.h"

// `full` is whether the text earns no warning: digits to its end, in range.
TEST(DecimalIntegerRule, Table)
{
    // Leading ASCII white space and one sign are taken, then digits as far as they go, with the
    // value clamped to the int32 range. For example, "2147483648" gives 2147483647, and
    // "-2147483649" gives -2147483648. `full` is false whenever characters follow the digits (even
    // one space), no digit is read, or the value was clamped.
    const struct
    {
        const char* text;
        std::int32_t value;
        bool full;
    } cases[] = {
        {"100", 100, true},
        {"0", 0, true},
        {"-1", -1, true},
        {"+42", 42, true},
        {"12abc", 12, false},
        {"abc", 0, false},
        {"", 0, false},
        {"-", 0, false},
        {"+-5", 0, false},
        {"--5", 0, false},
        {" \t\n\v\f\r7", 7, true},
        {"7 8", 7, false},
        {"7 ", 7, false},
        {"007", 7, true},
        {"1.9", 1, false},
        {"2147483647", 2147483647, true},
        {"2147483648", 2147483647, false},
        {"4294967295", 2147483647, false},
        {"99999999999999999999999", 2147483647, false},
        {"-2147483648", -2147483647 - 1, true},
        {"-2147483649", -2147483647 - 1, false},
        {"-99999999999999999999999", -2147483647 - 1, false},
        {"\xc2\xa0" "5", 0, false}, // only ASCII white space is skipped
    };
    for (const auto& c : cases)
    {
        const DecimalReading reading = readDecimalInteger(c.text);
        EXPECT_EQ(reading.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(reading.full, c.full) << '"' << c.text << '"';
    }
}

namespace
{
using Request = CommandLine::Request;

// The vector is taken by value, so inserting argv[0] leaves the caller's list alone.
CommandLine read(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "palimora");
    return readCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// The expected reading of one line. beats is 100 and tempo is 0 when the line gives neither, the
// seed is empty when none is given, transposition is the key's semitones above C, and tempo is in
// microseconds per quarter note (96 gives 625000).
struct LineCase
{
    std::vector<const char*> arguments;
    Request request;
    const char* outputPath; // null: none
    std::int32_t beats;
    std::optional<std::uint32_t> seed;
    bool opening, ending;
    std::optional<int> transposition;
    int tempo;
};

// Each argument is quoted, so empty or spaced arguments still show in a failure's trace.
std::string shown(const std::vector<const char*>& arguments)
{
    std::string text;
    for (const char* a : arguments)
        text += std::string(" '") + a + "'";
    return text;
}
}

TEST(CommandLine, WhatEachLineAsksFor)
{
    // A seed of "-1" reads as the int32 -1 and is held as the uint32 4294967295. In {"-5",
    // "p.mid"}, "-5" is taken as the path, so "p.mid" stands as Nbeats and reads as 0. After "--",
    // "--opening" stands as the seed and reads as 0. --key D gives 2, Ab gives -4, F# gives 6, and
    // --tempo 40 gives 1500000.
    const LineCase cases[] = {
        {{}, Request::usage, nullptr, 100, {}, false, false, {}, 0},
        {{"piece.mid"}, Request::compose, "piece.mid", 100, {}, false, false, {}, 0},
        {{"piece.mid", "32", "-1", "ignored"}, Request::compose, "piece.mid", 32, 4294967295u, false, false, {}, 0},
        {{"--opening", "--ending", "--key", "D", "--tempo", "96", "p.mid", "32", "42"}, Request::compose, "p.mid", 32,
         42u, true, true, 2, 625000},
        {{"--key=Ab", "--tempo=40", "p.mid"}, Request::compose, "p.mid", 100, {}, false, false, -4, 1500000},
        // The last of a repeated option counts.
        {{"--key", "G", "--key", "F#", "p.mid"}, Request::compose, "p.mid", 100, {}, false, false, 6, 0},
        // Options stand anywhere: after the path and the numbers too.
        {{"p.mid", "--ending", "--opening"}, Request::compose, "p.mid", 100, {}, true, true, {}, 0},
        {{"p.mid", "32", "42", "--ending", "--key", "D"}, Request::compose, "p.mid", 32, 42u, false, true, 2, 0},
        {{"p.mid", "--tempo", "96", "32", "--opening", "42"}, Request::compose, "p.mid", 32, 42u, true, false, {},
         625000},
        {{"mine.mid", "--help"}, Request::help, "mine.mid", 100, {}, false, false, {}, 0},
        {{"mine.mid", "-h"}, Request::help, "mine.mid", 100, {}, false, false, {}, 0},
        {{"p.mid", "8", "-V"}, Request::version, "p.mid", 8, {}, false, false, {}, 0},
        // "-" and a digit is a number: a negative seed or length.
        {{"p.mid", "8", "-1"}, Request::compose, "p.mid", 8, 4294967295u, false, false, {}, 0},
        {{"p.mid", "-8", "-1"}, Request::compose, "p.mid", -8, 4294967295u, false, false, {}, 0},
        {{"-5", "p.mid"}, Request::compose, "-5", 0, {}, false, false, {}, 0},
        // "--" ends the options; "-" alone is a path (standard output).
        {{"--", "--ending"}, Request::compose, "--ending", 100, {}, false, false, {}, 0},
        {{"--ending", "--", "-x.mid", "4"}, Request::compose, "-x.mid", 4, {}, false, true, {}, 0},
        {{"p.mid", "--", "4", "--opening"}, Request::compose, "p.mid", 4, 0u, false, false, {}, 0},
        {{"-", "8", "1"}, Request::compose, "-", 8, 1u, false, false, {}, 0},
        {{"--opening"}, Request::usage, nullptr, 100, {}, true, false, {}, 0},
        {{"--"}, Request::usage, nullptr, 100, {}, false, false, {}, 0},
        // A value-taking option never takes an option for its value (see
        // AValueIsNeverAnOption), but "-" and numbers are values.
        {{"--key", "--ending", "p.mid"}, Request::badOption, "p.mid", 100, {}, false, true, {}, 0},
        {{"--tempo", "-5", "p.mid"}, Request::badOption, "p.mid", 100, {}, false, false, {}, 0},
        {{"--help", "p.mid"}, Request::help, "p.mid", 100, {}, false, false, {}, 0},
        {{"--version"}, Request::version, nullptr, 100, {}, false, false, {}, 0},
        // The first of a bad option, --help and --version decides.
        {{"--help", "--bogus"}, Request::help, nullptr, 100, {}, false, false, {}, 0},
        {{"--bogus", "--version", "p.mid"}, Request::badOption, "p.mid", 100, {}, false, false, {}, 0},
        {{"-x", "p.mid"}, Request::badOption, "p.mid", 100, {}, false, false, {}, 0},
        // Short flags go together.
        {{"-qh"}, Request::help, nullptr, 100, {}, false, false, {}, 0},
    };
    // On a bad option, transposition and tempo are left unchecked, and the rest of the line is
    // still read: --key --ending both fails and sets ending.
    for (const LineCase& c : cases)
    {
        SCOPED_TRACE(shown(c.arguments));
        const CommandLine line = read(c.arguments);
        EXPECT_EQ(line.request, c.request);
        // anyArgument is true for any argument at all, even a lone "--" or an option, while the
        // request is then usage.
        EXPECT_EQ(line.anyArgument, !c.arguments.empty());
        const char* midi = line.path(OutputKind::midi);
        // Both sides become strings, with "(none)" for null, so a failure prints both paths.
        EXPECT_EQ(midi == nullptr ? "(none)" : std::string(midi), c.outputPath == nullptr ? "(none)" : c.outputPath);
        EXPECT_EQ(line.beats, c.beats);
        EXPECT_EQ(line.seed, c.seed);
        EXPECT_EQ(line.opening, c.opening);
        EXPECT_EQ(line.ending, c.ending);
        if (c.request != Request::badOption)
        {
            EXPECT_EQ(line.transposition, c.transposition);
            EXPECT_EQ(line.tempo, c.tempo);
        }
        EXPECT_EQ(line.error.empty(), c.request != Request::badOption) << line.error;
    }
}

// -q and --quiet are one option; --score takes "-" for standard output.
// F sharp and G flat major sound the same: the key asked for as Gb is kept
// apart, so that its score is written in flats.
TEST(CommandLine, GFlatIsToldFromFSharp)
{
    // flatKey follows the last --key only. A positional "Gb" is an output path, so it sets
    // nothing.
    const struct
    {
        std::vector<const char*> arguments;
        bool flatKey;
    } cases[] = {
        {{"--key", "Gb", "p.mid"}, true},
        {{"--key=Gb", "p.mid"}, true},
        {{"--key", "F#", "p.mid"}, false},
        {{"--key", "Gb", "--key", "F#", "p.mid"}, false},
        {{"Gb", "8"}, false},
        {{"p.mid"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(shown(c.arguments));
        const CommandLine line = read(c.arguments);
        EXPECT_EQ(line.flatKey, c.flatKey);
        if (c.flatKey)
        {
            // Gb and F# both transpose by 6 semitones, and only the flag tells them apart.
            EXPECT_EQ(line.transposition, 6);
        }
    }
}

TEST(CommandLine, QuietAndAScoreOnStandardOutput)
{
    // -q and --quiet set the same flag, wherever they stand.
    EXPECT_FALSE(read({"p.mid"}).quiet);
    EXPECT_TRUE(read({"-q", "p.mid"}).quiet);
    EXPECT_TRUE(read({"p.mid", "--quiet"}).quiet);
    const CommandLine toStandardOutput = read({"p.mid", "--score", "-"});
    EXPECT_EQ(toStandardOutput.request, Request::compose);
    EXPECT_STREQ(toStandardOutput.path(OutputKind::score), "-");
    // With "-" as the score path, the path to save to becomes /dev/stdout. Here the last entry of
    // outputPaths belongs to the one output named besides the MIDI file.
    EXPECT_EQ(outputPaths(toStandardOutput).back().save, "/dev/stdout");
    EXPECT_EQ(outputPaths(read({"--score=s.musicxml", "p.mid"})).back().save, "s.musicxml");
}

// A number that does not read fully as a decimal integer, and any argument
// after the seed, is read as the usage says and told on a line of its own.
TEST(CommandLine, NumbersThatDoNotReadFullyAndExtraArgumentsAreTold)
{
    // A number that does not read fully is named with the value it was read as. " +32" reads fully
    // because leading white space and a plus sign are allowed. "4294967295" is clamped to the
    // int32 maximum before it becomes the seed. Each argument after the seed earns its own
    // warning.
    const struct
    {
        std::vector<const char*> arguments;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"p.mid", "32", "42"}, {}},
        {{"p.mid", " +32", "-1"}, {}},
        {{"p.mid", "-2147483648", "2147483647"}, {}},
        {{"p.mid", "abc"}, {"palimora: warning: Nbeats \"abc\" read as 0"}},
        {{"p.mid", "12abc", "1e3"},
         {"palimora: warning: Nbeats \"12abc\" read as 12", "palimora: warning: randomSeed \"1e3\" read as 1"}},
        {{"p.mid", "32", ""}, {"palimora: warning: randomSeed \"\" read as 0"}},
        {{"p.mid", "32", "4294967295"}, {"palimora: warning: randomSeed \"4294967295\" read as 2147483647"}},
        {{"p.mid", "32", "-2147483649"}, {"palimora: warning: randomSeed \"-2147483649\" read as -2147483648"}},
        {{"p.mid", "32", "42", "x", "7"},
         {"palimora: warning: extra argument \"x\" ignored", "palimora: warning: extra argument \"7\" ignored"}},
        {{"--soundfont", "x.sf2", "p.mid"}, {"palimora: warning: --soundfont is ignored without --audio"}},
        {{"--soundfont", "x.sf2", "--audio", "p.wav", "p.mid"}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(shown(c.arguments));
        EXPECT_EQ(read(c.arguments).warnings, c.warnings);
    }
}

TEST(CommandLine, EachFaultIsNamedOnItsOwnLine)
{
    // Option names are case-sensitive ("--Key"), a third dash makes a name unknown, and "--key="
    // gives an empty value, which the key list refuses. In a bundle like "-qz", q is taken and z
    // is named alone. "--" is refused as a value like any option, and only the first fault of a
    // line is reported.
    const struct
    {
        std::vector<const char*> arguments;
        const char* error;
    } cases[] = {
        {{"--bogus", "p.mid"}, "Error: unknown option --bogus!"},
        {{"-x", "p.mid"}, "Error: unknown option -x!"},
        {{"---ending", "p.mid"}, "Error: unknown option ---ending!"},
        {{"--Key", "D", "p.mid"}, "Error: unknown option --Key!"},
        {{"--key"}, "Error: --key needs a value!"},
        {{"--opening", "--tempo"}, "Error: --tempo needs a value!"},
        {{"--key", "H", "p.mid"}, "Error: --key takes C, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb or B, or a minor key such as Am, C#m or Ebm, not \"H\"!"},
        {{"--key=", "p.mid"}, "Error: --key takes C, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb or B, or a minor key such as Am, C#m or Ebm, not \"\"!"},
        {{"--tempo", "241", "p.mid"}, "Error: --tempo takes a whole number from 40 to 240, not \"241\"!"},
        {{"--tempo", "96.5", "p.mid"}, "Error: --tempo takes a whole number from 40 to 240, not \"96.5\"!"},
        {{"--ending=yes", "p.mid"}, "Error: --ending takes no value!"},
        {{"--help=all"}, "Error: --help takes no value!"},
        {{"-qz", "p.mid"}, "Error: unknown option -z!"},
        {{"-+", "p.mid"}, "Error: unknown option -+!"},
        {{"p.mid", "--tempo"}, "Error: --tempo needs a value!"},
        // A value forgotten: the option after it is not taken for it, since
        // `--soundfont --audio take.wav` would write the piece over take.wav.
        {{"--soundfont", "--audio", "t.wav", "t.mid"},
         "Error: --soundfont needs a value, not the option --audio (write --soundfont=--audio if that is the value)!"},
        {{"--score", "-q", "p.mid"}, "Error: --score needs a value, not the option -q (write --score=-q if that is the value)!"},
        {{"--key", "--", "p.mid"}, "Error: --key needs a value, not the option -- (write --key=-- if that is the value)!"},
        // Only the first fault is told.
        {{"--key", "H", "--tempo", "0", "p.mid"},
         "Error: --key takes C, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb or B, or a minor key such as Am, C#m or Ebm, not \"H\"!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(shown(c.arguments));
        const CommandLine line = read(c.arguments);
        EXPECT_EQ(line.request, Request::badOption);
        EXPECT_EQ(line.error, c.error);
    }
}

// The templates are in C major or C minor. Every key of the documented
// lists is reached by its own interval above C, taken within -4 to +7
// semitones (the range of the drawn transpositions); every other letter with
// accidentals is refused.
TEST(CommandLine, EveryKeyGivesItsIntervalAndNothingElse)
{
    // Thirteen major spellings and fifteen minor ones, the same keys the error message lists.
    const std::set<std::string> keys{"C",   "Db", "D",  "Eb",  "E",   "F",  "F#",  "Gb", "G",  "Ab",
                                     "A",   "Bb", "B",  "Am",  "A#m", "Bbm", "Bm", "Cm", "C#m", "Dm",
                                     "D#m", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Abm"};
    const std::map<char, int> steps{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
    std::set<int> reached;
    // All 16 letters, including H and lower case, are tried with all 11 suffixes, 176 names in
    // all. Each one outside the set must be refused, so steps.at is only reached for the
    // upper-case letters A to G it holds.
    for (const char letter : std::string("ABCDEFGHabcdefgh"))
        for (const std::string accidentals : {"", "#", "b", "##", "bb", "#b", "m", "#m", "bm", "mm", "M"})
        {
            const std::string name = letter + accidentals;
            SCOPED_TRACE(name);
            if (!keys.contains(name))
            {
                EXPECT_EQ(keyNamed(name), nullptr);
                continue;
            }
            // Only the suffix's first character alters the note, so "m" leaves it natural and "#m"
            // raises it.
            const int alter = accidentals.starts_with('#') ? 1 : accidentals.starts_with('b') ? -1 : 0;
            EXPECT_EQ(minorKeyNamed(name) != nullptr, accidentals.ends_with('m'));
            // Adding 12 before % keeps the result from 0 to 11. For Abm: 9 - 1 = 8, and within -4
            // to +7 the only transposition that is 8 modulo 12 is -4.
            const int above = (steps.at(letter) + alter + 12) % 12;
            const MajorKey* key = keyNamed(name);
            ASSERT_NE(key, nullptr);
            // semitones may be negative, so it is reduced the same way before comparing.
            EXPECT_EQ((key->semitones + 12) % 12, above);
            EXPECT_GE(key->semitones, -4);
            EXPECT_LE(key->semitones, 7);
            reached.insert(key->semitones);
        }
    // Twelve distinct values within -4 to +7 means every transposition in that range has at least
    // one spelling.
    EXPECT_EQ(reached.size(), 12u) << "every transposition has a key";
    // Written otherwise: refused.
    for (const char* name : {"", " C", "C ", "cm", "Bbb", "CM", "Dbb", "F# ", "Cmin", "Db m"})
        EXPECT_EQ(keyNamed(name), nullptr) << '"' << name << '"';
}

// --style picks a style by name; a key must be in the style's mode, whichever
// of the two options comes first; --list-styles is a request of its own.
TEST(CommandLine, StylesAndTheirModes)
{
    // The style is compared by address, so it must point into the catalog and not at a copy.
    EXPECT_EQ(read({"p.mid"}).style, &defaultStyle());
    EXPECT_EQ(read({"--style", "nocturne", "p.mid"}).style, findStyle("nocturne"));
    EXPECT_EQ(read({"--style=ragtime", "p.mid"}).style, findStyle("ragtime"));
    EXPECT_EQ(read({"--list-styles"}).request, Request::listStyles);
    // An empty error means the line is taken and the request is compose. The mode check holds
    // whichever of --key and --style comes first. Style names are case-sensitive, and the refusal
    // lists them in catalog order. A fault found earlier in the line is the one reported.
    const struct
    {
        std::vector<const char*> arguments;
        const char* error; // empty: taken
    } cases[] = {
        {{"--style", "nocturne", "--key", "C#m", "p.mid"}, ""},
        {{"--key", "Ebm", "--style", "nocturne", "p.mid"}, ""},
        {{"--style", "sonatina", "--key", "Bb", "p.mid"}, ""},
        {{"--key", "D", "--style", "nocturne", "p.mid"},
         "Error: the nocturne style is in a minor key: --key takes a minor key such as Am, C#m or Ebm, not a major one!"},
        {{"--key", "Am", "p.mid"},
         "Error: the ballad style is in a major key: --key takes a major key such as C, D or Bb, not a minor one!"},
        {{"--style", "chorale", "--key=Cm", "p.mid"},
         "Error: the chorale style is in a major key: --key takes a major key such as C, D or Bb, not a minor one!"},
        {{"--style", "Nocturne", "p.mid"},
         "Error: --style takes ballad, nocturne, chorale, ragtime, sonatina, minimal, barcarolle, march, not \"Nocturne\"!"},
        // A bad option before tells its own fault.
        {{"--tempo", "0", "--key", "Am", "p.mid"}, "Error: --tempo takes a whole number from 40 to 240, not \"0\"!"},        // A learned template is in its files' style, whichever way round they come.
        {{"--learn", "mine.mid", "--style", "ballad", "p.mid"},
         "Error: --learn and --style cannot be given together: a piece learned from your files is in their style!"},
        {{"--style", "ragtime", "p.mid", "--learn=mine.mid"},
         "Error: --learn and --style cannot be given together: a piece learned from your files is in their style!"},
        {{"--learn", "mine.mid", "p.mid"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(shown(c.arguments));
        const CommandLine line = read(c.arguments);
        EXPECT_EQ(line.request, *c.error ? Request::badOption : Request::compose);
        EXPECT_EQ(line.error, c.error);
    }
    // D#m and Ebm are the same transposition of the minor style, and only D#m sets the flag.
    EXPECT_TRUE(read({"--style", "nocturne", "--key", "D#m", "p.mid"}).flatKey) << "the other spelling";
    EXPECT_FALSE(read({"--style", "nocturne", "--key", "Ebm", "p.mid"}).flatKey);
}

TEST(CommandLine, TemposInQuarterNotesAMinute)
{
    // The tempo is 60000000 divided by the beats per minute, rounded to the nearest microsecond:
    // 133 gives 451127.8, so 451128. Only plain digits from 40 to 240 are taken (no sign, space or
    // decimal point), and leading zeros are allowed. An overflowing text is refused, not clamped.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"40", 1500000}, {"96", 625000}, {"120", 500000}, {"133", 451128}, {"240", 250000},
        {"0096", 625000}, // digits alone, leading zeros and all
        {"39", {}}, {"241", {}}, {"0", {}}, {"-96", {}}, {"+96", {}}, {" 96", {}}, {"96 ", {}}, {"96.0", {}},
        {"96bpm", {}}, {"", {}}, {"99999999999999999999", {}}};
    for (const auto& [text, tempo] : cases)
        EXPECT_EQ(tempoOfBeatsPerMinute(text), tempo) << '"' << text << '"';
}

// Piece k of K is named by k from 1, zero-padded to K's width, before the
// extension of the path's last part.
TEST(CommandLine, NumberedPaths)
{
    // The width comes from the count: with 10 pieces, index 6 becomes "07"; with 10000 pieces,
    // index 9999 becomes "10000". The number goes before the last dot of the last path part only.
    // A dot in a directory name is ignored, and a part that starts with its only dot (".hidden",
    // ".mid") has no extension.
    const struct
    {
        const char* path;
        int index, count;
        const char* numbered;
    } cases[] = {
        {"piece.mid", 0, 1, "piece-1.mid"},          {"piece.mid", 6, 10, "piece-07.mid"},
        {"piece.mid", 9, 10, "piece-10.mid"},        {"take", 0, 100, "take-001"},
        {"a.b/take", 41, 1000, "a.b/take-0042"},     {".hidden", 1, 2, ".hidden-2"},
        {"dir/.mid", 0, 5, "dir/.mid-1"},            {"x.tar.gz", 0, 2, "x.tar-1.gz"},
        {"piece.mid", 9999, 10000, "piece-10000.mid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberedPath(c.path, c.index, c.count), c.numbered) << c.path;
}

// The single run that makes one piece: the line as typed, less --count and
// ignored arguments, with the piece's paths, every output's the same way
// wherever its value stands, and its seed.
TEST(CommandLine, TheSingleRunOfOnePiece)
{
    // --count and its value are dropped, and so is any argument after the seed ("x"). Each output
    // path is replaced by its piece's name, in whichever form its option was given. When no Nbeats
    // was given, 100 is written before the seed, and the given seed "1" becomes 7. Other options,
    // "--" and the sound font keep their places.
    const struct
    {
        std::vector<const char*> arguments;
        std::vector<std::string> single;
    } cases[] = {
        {{"--count", "3", "p.mid", "8", "1"}, {"palimora", "p-2.mid", "8", "7"}},
        {{"p.mid", "--count=3"}, {"palimora", "p-2.mid", "100", "7"}},
        {{"p.mid", "8", "--count", "3", "-q"}, {"palimora", "p-2.mid", "8", "7", "-q"}},
        {{"--score=s.xml", "p.mid", "8", "1", "x", "--count", "3"},
         {"palimora", "--score=s-2.xml", "p-2.mid", "8", "7"}},
        {{"--ending", "--score", "s.xml", "--", "p.mid"},
         {"palimora", "--ending", "--score", "s-2.xml", "--", "p-2.mid", "100", "7"}},
        {{"--count", "2", "--audio", "a.wav", "--score", "s.xml", "p.mid", "2", "1"},
         {"palimora", "--audio", "a-2.wav", "--score", "s-2.xml", "p-2.mid", "2", "7"}},
        {{"--audio=a.wav", "--soundfont", "a.sf2", "p.mid", "--score=s.xml"},
         {"palimora", "--audio=a-2.wav", "--soundfont", "a.sf2", "p-2.mid", "100", "7", "--score=s-2.xml"}},
        // A seed from the clock is written where it would stand.
        {{"p.mid", "8", "--key", "D"}, {"palimora", "p-2.mid", "8", "7", "--key", "D"}},
    };
    // OutputNames is indexed by OutputKind, and one set of names serves every case.
    OutputNames names;
    names[static_cast<std::size_t>(OutputKind::midi)] = "p-2.mid";
    names[static_cast<std::size_t>(OutputKind::score)] = "s-2.xml";
    names[static_cast<std::size_t>(OutputKind::audio)] = "a-2.wav";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(shown(c.arguments));
        const CommandLine line = read(c.arguments);
        EXPECT_EQ(singleRunLine(line, 7, names), c.single);
    }
}

TEST(CommandLine, AudioAndItsSoundFont)
{
    // "-" is accepted as an audio path. A sound font is kept even without --audio, where it only
    // earns the warning checked above.
    const struct
    {
        std::vector<const char*> arguments;
        const char* audio; // null: none
        const char* soundFont;
    } cases[] = {
        {{"p.mid"}, nullptr, nullptr},
        {{"--audio", "p.wav", "p.mid"}, "p.wav", nullptr},
        {{"--audio=-", "p.mid"}, "-", nullptr},
        {{"--soundfont", "piano.sf2", "--audio", "p.ogg", "p.mid"}, "p.ogg", "piano.sf2"},
        {{"p.mid", "8", "--soundfont=piano.sf2"}, nullptr, "piano.sf2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(shown(c.arguments));
        const CommandLine line = read(c.arguments);
        EXPECT_EQ(line.request, Request::compose);
        const char* audio = line.path(OutputKind::audio);
        EXPECT_EQ(audio ? std::string(audio) : "(none)", c.audio ? c.audio : "(none)");
        EXPECT_EQ(line.soundFont ? std::string(line.soundFont) : "(none)", c.soundFont ? c.soundFont : "(none)");
    }
    EXPECT_EQ(read({"--audio"}).error, "Error: --audio needs a value!");
    // With "-" as the audio path, the last entry's path to save to is /dev/stdout, as it is for
    // the score.
    EXPECT_EQ(outputPaths(read({"--audio", "-", "p.mid"})).back().save, "/dev/stdout");
}
