#include "CommandLine.h"

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <utility>

std::int32_t parseDecimalInteger(const char* text)
{
    while (*text != '\0' && std::strchr(" \t\n\v\f\r", *text) != nullptr)
        ++text;

    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;

    // Past 2^31 the result is saturated anyway, so stop accumulating there.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (magnitude < limit)
            magnitude = magnitude * 10 + (*text - '0');

    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

const char* const optionsHelp =
    "Composes a piece of Nbeats bars of 4/4 (default 100) from a piano performance\n"
    "compiled into the program and saves it as a Standard MIDI File at outfile.mid,\n"
    "or on standard output when outfile.mid is -. The same arguments always give\n"
    "the same file; without a randomSeed the seed is taken from the clock and\n"
    "printed.\n"
    "\n"
    "Options, before outfile.mid (-- ends them):\n"
    "  --opening     begin the way the performance's first phrase begins\n"
    "  --ending      close the last two bars with the performance's own cadence,\n"
    "                slowing down, and let the final chord ring; all before\n"
    "                them stays as it is without --ending\n"
    "  --key KEY     the same piece in the major key KEY: C, Db, D, Eb, E, F,\n"
    "                F# (or Gb), G, Ab, A, Bb or B\n"
    "  --tempo BPM   the same piece at BPM quarter notes a minute, 40 to 240\n"
    "  --score FILE  also write the piece's sheet music to FILE, a MusicXML\n"
    "                score for piano (saved after outfile.mid)\n"
    "  --audio FILE  also write the piece as audio to FILE, played by a SoundFont's\n"
    "                piano: .wav, .flac, .ogg or .oga, or - for WAV on standard\n"
    "                output (saved after the other files)\n"
    "  --soundfont FILE  the SoundFont for --audio (default\n"
    "                /usr/share/sounds/sf2/default-GM.sf2, from fluid-soundfont-gm)\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n";

namespace
{
using namespace std::string_view_literals;

constexpr std::array<std::pair<std::string_view, int>, 13> keys{{
    {"Ab"sv, -4}, {"A"sv, -3}, {"Bb"sv, -2}, {"B"sv, -1}, {"C"sv, 0}, {"Db"sv, 1}, {"D"sv, 2},
    {"Eb"sv, 3}, {"E"sv, 4}, {"F"sv, 5}, {"F#"sv, 6}, {"Gb"sv, 6}, {"G"sv, 7},
}};

std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}
}

std::optional<int> transpositionOfKey(std::string_view name)
{
    for (const auto& [key, semitones] : keys)
        if (key == name)
            return semitones;
    return std::nullopt;
}

std::optional<int> tempoOfBeatsPerMinute(std::string_view text)
{
    int bpm = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') // from_chars would take a minus sign
        return std::nullopt;
    const auto [stop, fault] = std::from_chars(text.data(), end, bpm);
    if (fault != std::errc() || stop != end || bpm < slowestBeatsPerMinute || bpm > fastestBeatsPerMinute)
        return std::nullopt;
    return microsecondsPerQuarter(bpm);
}

CommandLine readCommandLine(int argc, const char* const argv[])
{
    CommandLine line;
    line.anyArgument = argc > 1;
    line.typed.assign(argv, argv + argc);
    bool settled = false; // the request is decided
    auto settle = [&](CommandLine::Request request, std::string error = {}) {
        if (std::exchange(settled, true))
            return;
        line.request = request;
        line.error = std::move(error);
    };

    int i = 1;
    for (; i < argc; ++i)
    {
        const std::string_view argument = argv[i];
        if (argument == "--")
        {
            ++i;
            break;
        }
        if (argument.size() < 2 || argument.front() != '-')
            break;

        // --name or --name=value; a value-taking option without "=" takes the next argument.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const bool takesValue =
            name == "--key" || name == "--tempo" || name == "--score" || name == "--audio" || name == "--soundfont";
        const bool isFlag = name == "--opening" || name == "--ending" || name == "--help" || name == "--version";
        if (!takesValue && !isFlag)
        {
            settle(CommandLine::Request::badOption, joined({"Error: unknown option ", argument, "!"}));
            continue;
        }
        if (isFlag && equals != std::string_view::npos)
        {
            settle(CommandLine::Request::badOption, joined({"Error: ", name, " takes no value!"}));
            continue;
        }
        if (isFlag)
        {
            if (name == "--opening")
                line.opening = true;
            else if (name == "--ending")
                line.ending = true;
            else
                settle(name == "--help" ? CommandLine::Request::help : CommandLine::Request::version);
            continue;
        }

        std::string_view value;
        if (equals != std::string_view::npos)
            value = argument.substr(equals + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        else
        {
            settle(CommandLine::Request::badOption, joined({"Error: ", name, " needs a value!"}));
            continue;
        }
        if (name == "--score")
        {
            // The value ends where its argument does, so it is a C string.
            line.scorePath = value.data();
            if (value == "-")
                settle(CommandLine::Request::badOption, "Error: --score writes a file, not standard output!");
        }
        else if (name == "--audio")
            line.audioPath = value.data();
        else if (name == "--soundfont")
            line.soundFont = value.data();
        else if (name == "--key")
        {
            line.transposition = transpositionOfKey(value);
            if (!line.transposition)
                settle(CommandLine::Request::badOption, joined({"Error: --key takes C, Db, D, Eb, E, F, F#, Gb, G, "
                                                                "Ab, A, Bb or B, not \"",
                                                                value, "\"!"}));
        }
        else
        {
            const std::optional<int> tempo = tempoOfBeatsPerMinute(value);
            line.tempo = tempo.value_or(0);
            if (!tempo)
                settle(CommandLine::Request::badOption,
                       joined({"Error: --tempo takes a whole number from 40 to 240, not \"", value, "\"!"}));
        }
    }

    if (i < argc)
    {
        line.outputPath = argv[i];
        line.savePath = std::strcmp(argv[i], "-") == 0 ? "/dev/stdout" : argv[i];
    }
    else
        settle(CommandLine::Request::usage);
    if (i + 1 < argc)
        line.beats = parseDecimalInteger(argv[i + 1]);
    if (i + 2 < argc)
        line.seed = static_cast<std::uint32_t>(parseDecimalInteger(argv[i + 2]));
    return line;
}
