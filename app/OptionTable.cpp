/*
 * Holds every option as one row of a constant array, with the functions that read it. Lookups by
 * long name or by letter return pointers into that array. optionText fills a row's placeholders
 * for --help and the manual page, and completionChoices gives the words the shell offers. Each
 * row's apply function writes its option into the CommandLine being read and returns
 * Request::compose so reading goes on, or another request that stops it. A refused value also
 * fills in the error message. Every walk over the table sees the rows in the order they are
 * written below.
 */
#include "OptionTable.h"

#include <algorithm>
#include <array>
#include <limits>

#include "MajorKeys.h"

namespace
{
using Request = CommandLine::Request;


// This function, like version and listStyles, leaves the line untouched: returning a request other
// than compose is all it takes to end the reading with that request.
Request help(CommandLine&, const OptionRow&, const char*, std::string&)
{
    return Request::help;
}

Request version(CommandLine&, const OptionRow&, const char*, std::string&)
{
    return Request::version;
}

// Flags only set their field and let reading go on; giving one twice changes nothing more.
Request quiet(CommandLine& line, const OptionRow&, const char*, std::string&)
{
    line.quiet = true;
    return Request::compose;
}

Request opening(CommandLine& line, const OptionRow&, const char*, std::string&)
{
    line.opening = true;
    return Request::compose;
}

Request ending(CommandLine& line, const OptionRow&, const char*, std::string&)
{
    line.ending = true;
    return Request::compose;
}

// keyNamed alone decides whether the text is a key at all. minorKeyNamed is asked only to tell the
// mode, so a name that both accept counts as minor.
Request key(CommandLine& line, const OptionRow&, const char* value, std::string& error)
{
    if (const MajorKey* named = keyNamed(value))
    {
        // The shift comes from the MajorKey that keyNamed returned, for minor names as well as
        // major ones.
        line.transposition = named->semitones;
        line.flatKey = isOtherSpelling(value);
        line.keyMode = minorKeyNamed(value) != nullptr ? KeyMode::minor : KeyMode::major;
        // Only a recognized key writes the line; a refused one leaves the fields as earlier
        // options set them.
        return Request::compose;
    }
    // The refused text is quoted exactly as given, so an empty value shows as "".
    error = joined({"Error: --key takes ", majorKeyNames(", ", " or "), ", or a minor key such as Am, C#m or Ebm, not \"",
                    value, "\"!"});
    return Request::badOption;
}

Request style(CommandLine& line, const OptionRow&, const char* value, std::string& error)
{
    if (const Style* named = findStyle(value))
    {
        line.style = named;
        // styleGiven records that --style appeared at all, which is separate from which style it
        // named.
        line.styleGiven = true;
        return Request::compose;
    }
    std::string names;
    // The accepted names are built from styles() in its order, comma-separated, so the message
    // needs no edit when a style is added.
    for (const Style& known : styles())
        names.append(names.empty() ? "" : ", ").append(known.name);
    error = joined({"Error: --style takes ", names, ", not \"", value, "\"!"});
    return Request::badOption;
}

Request listStyles(CommandLine&, const OptionRow&, const char*, std::string&)
{
    return Request::listStyles;
}

Request tempo(CommandLine& line, const OptionRow&, const char* value, std::string& error)
{
    const std::optional<int> given = tempoOfBeatsPerMinute(value);
    // line.tempo is written even on refusal, and is then 0. Reading stops anyway, because
    // badOption is returned.
    line.tempo = given.value_or(0);
    if (given)
        return Request::compose;
    // The range in this message is only text; the bounds actually checked are
    // tempoOfBeatsPerMinute's.
    error = joined({"Error: --tempo takes a whole number from 40 to 240, not \"", value, "\"!"});
    return Request::badOption;
}

Request form(CommandLine& line, const OptionRow&, const char* value, std::string& error)
{
    // The text is stored before it is checked, so a refused form is still in line.form when
    // reading stops.
    line.form = value;
    if (isFormText(value))
        return Request::compose;
    error = joined({"Error: --form takes capital letters A to Z, such as AABA, not \"", value, "\"!"});
    return Request::badOption;
}

// An option that names a file the run writes: the path of its kind of output.
Request output(CommandLine& line, const OptionRow& row, const char* value, std::string&)
{
    // Precondition: the row carries an OutputKind, as the --score and --audio rows do. That kind,
    // cast to an index, picks the slot in paths. If the option is given twice, the later path
    // replaces the earlier one.
    line.paths[static_cast<std::size_t>(*row.output)] = value;
    return Request::compose;
}

Request soundFont(CommandLine& line, const OptionRow&, const char* value, std::string&)
{
    // The path is not checked here. If the option is given twice, the later one wins.
    line.soundFont = value;
    return Request::compose;
}

Request count(CommandLine& line, const OptionRow&, const char* value, std::string& error)
{
    // The lower bound 1 refuses zero and negative counts. The upper bound is int's largest value,
    // which is the 2147483647 the message names where int is 32 bits.
    const std::optional<int> pieces = wholeNumberIn(value, 1, std::numeric_limits<int>::max());
    if (pieces)
    {
        line.count = *pieces;
        return Request::compose;
    }
    error = joined({"Error: --count takes a whole number from 1 to 2147483647, not \"", value, "\"!"});
    return Request::badOption;
}

Request learn(CommandLine& line, const OptionRow&, const char* value, std::string&)
{
    // Unlike the other value options, repeats accumulate. Each --learn appends, so learnPaths
    // keeps the files in the order they were given.
    line.learnPaths.emplace_back(value);
    return Request::compose;
}

Request serve(CommandLine& line, const OptionRow&, const char* value, std::string&)
{
    // Stored as typed; the address and port are not split apart here.
    line.serveAddress = value;
    return Request::compose;
}

// The fields come in declaration order: name, letter, valueName, help, manual, completion,
// choices, apply, and output for --score and --audio only. Only --help, --version and --quiet have
// a letter, so the other rows carry 0. Manual texts split paragraphs with "\n\n" (--ending,
// --form, --count). The texts may hold {keys}, {minorkeys} and {extensions}, which optionText
// fills. choices is read only when completionChoices falls through to it: the style names, "sf2"
// or "mid|midi". std::array deduces its size from these initializers, so adding a row needs no
// count.
constexpr std::array rows{
    OptionRow{"--help", 'h', "", "show this help and exit",
              "Print what the program does, its usage and its options on standard output, and exit with status 0 "
              "without writing anything.",
              ValueCompletion::nothing, "", help},
    OptionRow{"--version", 'V', "", "show the version and exit",
              "Print palimora and its version on standard output, and exit with status 0.", ValueCompletion::nothing,
              "", version},
    OptionRow{"--quiet", 'q', "", "print no greeting and no \"File saved\" lines; errors and warnings are still shown",
              "Print neither the greeting nor the \"File saved\" lines. Errors and warnings are still printed, and "
              "so is the seed taken from the clock, without which the piece cannot be made again.",
              ValueCompletion::nothing, "", quiet},
    OptionRow{"--opening", 0, "", "begin the way the performance's first phrase begins",
              "Begin the way the performance's first phrase begins: the first two chords are the chord text's first "
              "two instead of two drawn at random, so the piece starts on the tonic and never with a silent segment.",
              ValueCompletion::nothing, "", opening},
    OptionRow{"--ending", 0, "",
              "close the last two bars with the performance's own cadence, slowing down, and let the final chord "
              "ring; all before them stays as it is without --ending",
              "End like a piece: the last two bars play the performance's own last four segments, a cadence from the "
              "dominant to the tonic; the tempo slows over the last bar, whose last beat lasts 1.44 times the "
              "piece's beat; the final chord (the keys still down in the last eighth) is held, and the pedal with "
              "it, until 1.5 seconds after the last bar; then both are lifted and the file ends. Everything before "
              "the last two bars is the same, event for event, as without --ending.\n\n"
              "A piece of one bar plays the performance's last two segments; a piece of no bars is left as it is.",
              ValueCompletion::nothing, "", ending},
    OptionRow{"--style", 0, "NAME", "compose in the style NAME (see --list-styles); without it, ballad",
              "Compose in the style NAME: ballad (the default), nocturne, chorale, ragtime, sonatina, minimal, "
              "barcarolle or march. Each style is a performance of its own, compiled into the program, with its own chords, "
              "textures, key and tempo range; --list-styles tells how each sounds. A run without --style is the "
              "same, byte for byte, as one with --style ballad.",
              ValueCompletion::words, "ballad nocturne chorale ragtime sonatina minimal barcarolle march", style},
    OptionRow{"--list-styles", 0, "", "list the styles, one a line: its name, a tab and how it sounds, and exit",
              "Print the styles --style takes, one a line: its name, a tab, and one sentence on how it sounds; "
              "then exit with status 0 without writing anything.",
              ValueCompletion::nothing, "", listStyles},
    OptionRow{"--key", 0, "KEY",
              "the same piece in the key KEY: {keys} for a style in major, {minorkeys} for one in minor",
              "Play in the key KEY, written so: for a style in major {keys}; for a style in minor (the nocturne "
              "or the minimal) {minorkeys}. The piece is transposed by the interval from C that gives that key, "
              "from -4 semitones to +7, in place of the drawn one. A key whose mode is not the style's is refused "
              "before anything is composed, with status 255.",
              ValueCompletion::keys, "", key},
    OptionRow{"--tempo", 0, "BPM", "the same piece at BPM quarter notes a minute, 40 to 240",
              "Play at BPM quarter notes a minute, a whole number from 40 to 240, in place of the drawn tempo.",
              ValueCompletion::nothing, "", tempo},
    OptionRow{"--form", 0, "LETTERS",
              "song form: one letter A to Z a phrase of 8 bars (4 when the form does not fit), such as AABA, ABAC "
              "or AABACA; each phrase ends on a cadence, and a letter heard again replays its first phrase",
              "Give the piece a song form: LETTERS, capitals A to Z such as AABA, ABAC or AABACA, one a phrase. "
              "Phrases last 8 bars when the whole form fits at least once in 8-bar phrases, else 4 (a piece shorter "
              "than 4 bars is one phrase). The first phrase of each letter is walked as ever and ends on the "
              "performance's own closing cadence over its last two bars; every later phrase of that letter plays "
              "the same segments again, note for note. The walk is steered into each cadence along joins its "
              "chord chain allows, and inside a phrase it avoids a full close of its own. Within each phrase the "
              "loudness swells toward its middle and eases into the cadence, and each round of the form rises to "
              "about seven tenths of its length, so that a replayed phrase comes back louder or softer as a "
              "whole.\n\n"
              "When Nbeats holds more phrases than letters the form goes round again: its first letter, the theme, "
              "is the same in every round, its other letters are walked anew in each round. Bars left over, fewer "
              "than a phrase, open the piece as an introduction that leads into the theme. With --opening the "
              "first section opens the piece; with --ending the last phrase closes it; with --score each section "
              "is marked with its letter. Nbeats stays the length of the piece.",
              ValueCompletion::nothing, "", form},
    OptionRow{"--score", 0, "FILE",
              "also write the piece's sheet music to FILE, a MusicXML score for piano named {extensions} (.mxl: "
              "compressed; saved after outfile.mid)",
              "Also write the piece's sheet music to FILE: a MusicXML 4.0 score for piano on two staves, with the "
              "key, the metronome mark, chord symbols, dynamics and pedal marks, titled after its key and showing "
              "the command line that makes the piece alone (the seed included, also one taken from the clock) and "
              "the program's version, which notation programs open and print. FILE is named {extensions}, in any "
              "letter case; .mxl gives the compressed form. Another name is refused before anything is composed, "
              "so that a forgotten name (palimora --score song.mid 32 42) never replaces another file. The score "
              "is saved by the same rules as the MIDI file, after it: when the score cannot be written, the MIDI "
              "file stays saved. FILE - is standard output; FILE cannot be the MIDI file itself.",
              ValueCompletion::files, "", output, OutputKind::score},
    OptionRow{"--count", 0, "K",
              "write K pieces, each at outfile.mid numbered before its extension (piece-01.mid to piece-10.mid for "
              "10), of seeds far apart from randomSeed on, and a manifest beside them (piece.tsv) naming each one's "
              "seed",
              "Write K pieces in one run. The first is of the seed randomSeed (taken from the clock and printed "
              "when none is given); each next one's seed is the one before plus 3262967023, wrapping past "
              "4294967295 as seeds do, so that neighbouring pieces are unrelated in tempo and key. Piece k is saved "
              "at outfile.mid with k, zero-padded to the width of K, after a - before its extension: palimora "
              "--count 10 piece.mid 32 1 writes piece-01.mid to piece-10.mid (with --count 1 the name stays as it "
              "is), and each is byte for byte the file of the single run of its seed. The score of --score and "
              "the audio of --audio are numbered the same way, and each file shows that single run's command line. "
              "Beside the pieces, outfile.mid's name with the extension .tsv (piece.tsv) is a manifest, saved as "
              "safely as they are: a line naming its columns, then a line a piece, tab-separated: its file, seed, "
              "key, tempo in quarter notes a minute, bars and its other files (a tab, line break, carriage return "
              "or backslash in a name written \\t, \\n, \\r or \\\\).\n\n"
              "The folders of the files are checked before anything is composed. The template is learned once, so "
              "that many pieces cost little more than their music. Each file is saved as safely as a single one; a "
              "file that cannot be written is named and the others are still written, and the status is then 255. "
              "Instead of a line for every file, one line for each kind tells how many were saved; on a terminal, "
              "and without --quiet, a line on standard error tells how far the run is. outfile.mid cannot be "
              "standard output.",
              ValueCompletion::nothing, "", count},
    OptionRow{"--audio", 0, "FILE",
              "also write the piece as sound to FILE, played by a SoundFont's piano: {extensions}, or - for WAV "
              "on standard output (saved after the other files)",
              "Also write the piece as sound to FILE, played by FluidSynth with the General MIDI piano of a "
              "SoundFont (see --soundfont), 44.1 kHz stereo, in the format its extension names: .wav (16-bit PCM), "
              ".flac, or .ogg or .oga (Ogg Vorbis); another extension is refused before anything is composed. FILE "
              "- writes WAV on standard output. The file carries the piece's title, the program and its version, "
              "and the command line that makes it (a WAV file in an INFO list after its samples, FLAC and Ogg as "
              "Vorbis comments). Every piece is brought to an integrated loudness of -19 LUFS (EBU "
              "R128), or lower where its true peak would pass -1 dBTP, without compressing it, and ends when its "
              "sound has rung out, at most 3 seconds after the last event. The audio is saved by the same rules "
              "as the MIDI file, after it and the score: when it cannot be written, the files before it stay saved. "
              "The same arguments write the same bytes in every format. On a terminal, and without --quiet or "
              "--count, audio that takes more than a second tells how far it is on standard error.",
              ValueCompletion::files, "", output, OutputKind::audio},
    OptionRow{"--soundfont", 0, "FILE",
              "the SoundFont --audio plays (default /usr/share/sounds/sf2/default-GM.sf2, from fluid-soundfont-gm)",
              "The SoundFont whose General MIDI piano --audio plays; without it, the system's default "
              "/usr/share/sounds/sf2/default-GM.sf2 (Debian package fluid-soundfont-gm). A SoundFont that is "
              "missing or cannot be read is refused before anything is composed. Without --audio it is ignored, "
              "and a warning says so.",
              ValueCompletion::files, "sf2", soundFont},
    OptionRow{"--learn", 0, "FILE",
              "learn from the Standard MIDI File FILE instead of the built-in performance; give it again to learn "
              "several files together, in the order given",
              "Learn from FILE, a Standard MIDI File of piano music (format 0 or 1, in 2/4, 4/4, 2/2 or 6/4), in "
              "place of the built-in performance. FILE is moved to C major (a minor piece to C minor), cut into "
              "two-beat segments along its own beats, and each segment is labelled with the chord heard in it; "
              "segments without a note are left out, but for a rest's first, kept silent. Patterns and successions are then learned from it as from the "
              "built-in performance, and every option works as ever: --key names a key of the first file's mode "
              "(a minor key for a minor piece), --opening and --ending take the file's own opening and close, and --score writes the "
              "chords heard over the staves. Given several times, the files are learned together, one after the "
              "other, in the order given. The percussion channel is left out. A file that is not a MIDI file, is "
              "truncated or inconsistent, holds no notes, gives fewer than 4 segments or only one chord, is larger "
              "than 4 MiB or is in another meter (3/4, 6/8...) is refused with the reason, before anything is "
              "written, with status 255. A file whose notes mostly start off its beat grid, as a performance "
              "recorded without a tempo map, is learned with a warning that gives the share.",
              ValueCompletion::files, "mid|midi", learn},
    OptionRow{"--serve", 0, "[ADDRESS:]PORT",
              "start the studio, a web page that composes, shows, plays and offers pieces, at PORT of the loopback "
              "(or of ADDRESS), instead of writing a file",
              "Start the studio instead of writing a file: a web server at PORT of the loopback address 127.0.0.1, "
              "or of ADDRESS when one is given (0.0.0.0 for every address), whose page composes pieces from its "
              "settings, shows their scores, plays their sound and offers their MIDI file, compressed score and "
              "audio for download, each byte for byte what the command line it shows writes. It prints the "
              "address to open and, unless --quiet is given, a line for every request. SIGINT (Ctrl+C) or SIGTERM "
              "stops it once the requests it took are answered.",
              ValueCompletion::nothing, "", serve},
};
}

std::span<const OptionRow> optionTable()
{
    // The span views the static array, so it and every pointer that findOption returns stay valid
    // for the whole run.
    return rows;
}

const OptionRow* findOption(std::string_view name)
{
    // Names are compared whole against OptionRow::name, dashes included: "--key" finds its row,
    // while "key" or "--key=C" finds nothing.
    const auto row = std::ranges::find(rows, name, &OptionRow::name);
    return row == rows.end() ? nullptr : &*row;
}

const OptionRow* findOption(char letter)
{
    const auto row = std::ranges::find(rows, letter, &OptionRow::letter);
    // The letter == 0 test is needed because rows without a short form store 0. Without it,
    // findOption('\0') would return the first such row, --opening.
    return letter == 0 || row == rows.end() ? nullptr : &*row;
}

std::string optionText(const OptionRow& row, std::string_view text)
{
    std::string result(text);
    auto fill = [&](std::string_view marker, const std::string& by) {
        // Each search resumes after the text just inserted, so a replacement that held its own
        // marker is not expanded again, and the loop ends.
        for (std::size_t at = result.find(marker); at != std::string::npos; at = result.find(marker, at + by.size()))
            result.replace(at, marker.size(), by);
    };
    // Both key lists are built for every row; a text without the marker comes back unchanged.
    fill("{keys}", majorKeyNames(", ", " or "));
    fill("{minorkeys}", minorKeyNames(", ", " or "));
    // {extensions} is filled only for rows with an output. In any other row that marker would stay
    // as written, and in the table only --score and --audio use it.
    if (row.output)
        fill("{extensions}", extensionList(outputKind(*row.output)));
    return result;
}

std::string completionChoices(const OptionRow& row)
{
    // A key row offers the major names and then the minor ones, in one space-separated list.
    if (row.completion == ValueCompletion::keys)
        return majorKeyNames(" ", " ") + " " + minorKeyNames(" ", " ");
    // An output row offers its kind's extensions whatever its choices field holds. Only rows with
    // neither a key completion nor an output fall through to choices, which is empty for most of
    // them.
    if (row.output)
        return std::string(outputKind(*row.output).extensions);
    return std::string(row.choices);
}
