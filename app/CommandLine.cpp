/*
 * Turns argv into a CommandLine. readCommandLine walks the arguments once: each that looks like an
 * option goes to readOption, which finds its row in the option table, takes its value (attached or
 * from the next argument) and calls the row's apply on the line. Every other argument becomes, in
 * order, the output path, Nbeats or the seed. Each argument's role, row and value offset go into
 * `sources`, and singleRunLine reads them back to rebuild the command line of one piece. The
 * smaller functions read and check numbers, tempos and key texts.
 */
#include "CommandLine.h"

#include <algorithm>

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <utility>

#include "MajorKeys.h"
#include "OptionTable.h"

DecimalReading readDecimalInteger(const char* text)
{
    // The '\0' test is needed because strchr also finds the terminator in its set, so without it
    // the loop would step past the end of the text.
    while (*text != '\0' && std::strchr(" \t\n\v\f\r", *text) != nullptr)
        ++text;

    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;

    // Past 2^31 the result is saturated anyway, so the magnitude stops just beyond it.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    const char* digits = text;
    std::int64_t magnitude = 0;
    // The magnitude is capped at 2^31 + 1, so no run of digits can overflow: "99999999999" stops
    // at the cap and saturates to INT32_MAX, with `full` false.
    for (; *text >= '0' && *text <= '9'; ++text)
        magnitude = std::min(magnitude * 10 + (*text - '0'), limit + 1);

    // Full needs at least one digit, nothing after the digits, and a magnitude up to 2^31 when
    // negative or 2^31 - 1 when positive. So "-2147483648" is full, "2147483648" is not, and "12x"
    // reads as 12 but is not full.
    const bool full = text != digits && *text == '\0' && magnitude <= (negative ? limit : limit - 1);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return {std::numeric_limits<std::int32_t>::max(), full};
    if (value < std::numeric_limits<std::int32_t>::min())
        return {std::numeric_limits<std::int32_t>::min(), full};
    return {static_cast<std::int32_t>(value), full};
}

std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

bool isOtherSpelling(std::string_view name)
{
    return name == "Gb" || name == "D#m" || name == "Abm" || name == "A#m";
}

bool isFormText(std::string_view letters)
{
    return !letters.empty() &&
           std::all_of(letters.begin(), letters.end(), [](char letter) { return letter >= 'A' && letter <= 'Z'; });
}

std::optional<int> wholeNumberIn(std::string_view text, int least, int most)
{
    int number = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') // from_chars would take a minus sign
        return std::nullopt;
    // A stop short of the end rejects trailing text such as "12a"; a value too large for int comes
    // back as result_out_of_range.
    const auto [stop, fault] = std::from_chars(text.data(), end, number);
    if (fault != std::errc() || stop != end || number < least || number > most)
        return std::nullopt;
    return number;
}

std::optional<int> tempoOfBeatsPerMinute(std::string_view text)
{
    const std::optional<int> bpm = wholeNumberIn(text, slowestBeatsPerMinute, fastestBeatsPerMinute);
    // For example, "120" gives (60000000 + 60) / 120 = 500000 microseconds per quarter note.
    return bpm ? std::optional<int>{microsecondsPerQuarter(*bpm)} : std::nullopt;
}

const char* standardOutputAsPath(const char* typed)
{
    return typed != nullptr && std::strcmp(typed, "-") == 0 ? "/dev/stdout" : typed;
}

bool looksLikeOption(std::string_view argument)
{
    // "-" alone and "-5" fail this test and stay positional, so a negative Nbeats or seed can be
    // typed. "--" passes it, but readCommandLine checks for it first.
    return argument.size() >= 2 && argument[0] == '-' && (argument[1] < '0' || argument[1] > '9');
}

namespace
{
using Role = ArgumentSource::Role;

std::int32_t readNumber(const char* name, const char* text, std::vector<std::string>& warnings)
{
    const DecimalReading reading = readDecimalInteger(text);
    // For example, "abc" reads as 0 and "1e3" as 1, and each gets a warning.
    if (!reading.full) // tell what it was read as
        warnings.push_back(
            joined({"palimora: warning: ", name, " \"", text, "\" read as ", std::to_string(reading.value)}));
    return reading.value;
}

// Reads one option argument (argv[i], and the next one when it takes the
// option's value), noting in `line.sources` which row each came from; `i` is
// left on the last argument used.
CommandLine::Request readOption(CommandLine& line, int argc, const char* const argv[], int& i, std::string& error)
{
    using Request = CommandLine::Request;
    const std::string_view argument = argv[i];
    // The role is set before the lookup, so an unknown option is still recorded as an option.
    line.sources[static_cast<std::size_t>(i)].role = Role::option;
    // The value attached at `at` of argv[i], or else the next argument. A next
    // argument that is itself an option is a value forgotten, not a value:
    // `--soundfont --audio take.wav` must not take --audio for a SoundFont
    // and write the piece over take.wav. A value that begins so is attached.
    auto valueOf = [&](const OptionRow& row, std::size_t attachedAt) -> const char* {
        ArgumentSource& source = line.sources[static_cast<std::size_t>(i)];
        source.row = &row;
        if (attachedAt != std::string_view::npos)
        {
            // valueAt lets singleRunLine replace only the value and keep a prefix such as
            // "--name=".
            source.valueAt = attachedAt;
            return argv[i] + attachedAt;
        }
        if (i + 1 >= argc)
        {
            error = joined({"Error: ", row.name, " needs a value!"});
            return nullptr;
        }
        if (looksLikeOption(argv[i + 1]))
        {
            error = joined({"Error: ", row.name, " needs a value, not the option ", argv[i + 1], " (write ",
                            row.name, "=", argv[i + 1], " if that is the value)!"});
            return nullptr;
        }
        ++i;
        // A separate value argument is wholly the value, so its valueAt is 0.
        line.sources[static_cast<std::size_t>(i)] = {Role::value, &row, 0};
        return argv[i];
    };

    if (argument.starts_with("--"))
    {
        // --name or --name=value.
        const std::size_t equals = argument.find('=');
        // When there is no '=', equals is npos and substr takes the whole argument.
        const OptionRow* row = findOption(argument.substr(0, equals));
        if (row == nullptr)
        {
            error = joined({"Error: unknown option ", argument, "!"});
            return Request::badOption;
        }
        line.sources[static_cast<std::size_t>(i)].row = row;
        if (row->valueName.empty() && equals != std::string_view::npos)
        {
            error = joined({"Error: ", row->name, " takes no value!"});
            return Request::badOption;
        }
        if (row->valueName.empty())
            return row->apply(line, *row, nullptr, error);
        // equals + 1 skips the '='. "--name=" therefore gives an empty attached value and never
        // takes the next argument.
        const char* value = valueOf(*row, equals == std::string_view::npos ? equals : equals + 1);
        return value == nullptr ? Request::badOption : row->apply(line, *row, value, error);
    }

    // -abc: flags together; one that takes a value takes the rest, or the next argument.
    for (std::size_t k = 1; k < argument.size(); ++k)
    {
        const OptionRow* row = findOption(argument[k]);
        if (row == nullptr)
        {
            error = joined({"Error: unknown option -", argument.substr(k, 1), "!"});
            return Request::badOption;
        }
        const char* value = nullptr;
        if (!row->valueName.empty())
        {
            // In a group such as "-ab" where b takes a value, any letters after b are the value. A
            // b that ends the group takes the next argument instead. Setting k to the size ends
            // the loop.
            value = valueOf(*row, k + 1 < argument.size() ? k + 1 : std::string_view::npos);
            if (value == nullptr)
                return Request::badOption;
            k = argument.size();
        }
        // Letters apply in turn, and the first request other than compose ends the group, so later
        // letters are not read.
        if (const Request request = row->apply(line, *row, value, error); request != Request::compose)
            return request;
    }
    return Request::compose;
}
}

CommandLine readCommandLine(int argc, const char* const argv[])
{
    using Request = CommandLine::Request;
    CommandLine line;
    line.anyArgument = argc > 1;
    line.typed.assign(argv, argv + argc);
    // Every entry starts with the program role, which argv[0] keeps.
    line.sources.assign(static_cast<std::size_t>(argc), {});

    // The first of a bad option, --help and --version decides the request;
    // reading goes on, so that messages can keep out of a piece written to
    // standard output.
    bool settled = false;
    std::vector<const char*> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument = argv[i];
        // Only the first "--" ends the options; any later "--" is positional.
        if (!optionsEnded && argument == "--")
        {
            optionsEnded = true;
            line.sources[static_cast<std::size_t>(i)].role = Role::option;
        }
        else if (optionsEnded || !looksLikeOption(argument))
        {
            constexpr Role order[] = {Role::outputPath, Role::beats, Role::seed};
            // A fourth or later positional is marked ignored but still collected, so that it can
            // be warned about.
            line.sources[static_cast<std::size_t>(i)].role =
                positional.size() < 3 ? order[positional.size()] : Role::ignored;
            positional.push_back(argv[i]);
        }
        else
        {
            std::string error;
            const Request request = readOption(line, argc, argv, i, error);
            // std::exchange returns the old flag, so only the first failing or non-compose request
            // keeps its error. Later ones are read but dropped.
            if (request != Request::compose && !std::exchange(settled, true))
            {
                line.request = request;
                line.error = std::move(error);
            }
        }
    }

    // A key must be in the style's mode; --key and --style may come in either
    // order. Learned files' mode is known once they are read.
    if (!settled && line.keyMode && *line.keyMode != line.style->mode && line.learnPaths.empty())
    {
        settled = true;
        line.request = Request::badOption;
        line.error = keyModeRefusal(joined({"the ", line.style->name, " style"}), line.style->mode, *line.keyMode);
    }

    // A template learned from the user's files is its own style.
    if (!settled && line.styleGiven && !line.learnPaths.empty())
    {
        settled = true;
        line.request = Request::badOption;
        line.error = "Error: --learn and --style cannot be given together: a piece learned from your files is in "
                     "their style!";
    }

    // A line without positionals returns here, before the number readings and the --soundfont
    // warning.
    if (positional.empty())
    {
        if (!settled)
            line.request = Request::usage;
        return line;
    }
    // The MIDI path is stored as typed; "-" is mapped only when standardOutputAsPath is called.
    line.paths[static_cast<std::size_t>(OutputKind::midi)] = positional[0];
    if (positional.size() > 1)
        line.beats = readNumber("Nbeats", positional[1], line.warnings);
    // The seed is read as signed 32-bit, then cast, so "-1" becomes 4294967295.
    if (positional.size() > 2)
        line.seed = static_cast<std::uint32_t>(readNumber("randomSeed", positional[2], line.warnings));
    for (std::size_t k = 3; k < positional.size(); ++k)
        line.warnings.push_back(joined({"palimora: warning: extra argument \"", positional[k], "\" ignored"}));
    if (line.soundFont != nullptr && line.path(OutputKind::audio) == nullptr)
        line.warnings.push_back(joined({"palimora: warning: ", "--soundfont", " is ignored without --audio"}));
    return line;
}

std::vector<std::string> singleRunLine(const CommandLine& line, std::uint32_t seed, const OutputNames& names)
{
    // True when any argument was recorded with `role`.
    auto typedAs = [&](Role role) {
        return std::ranges::find(line.sources, role, &ArgumentSource::role) != line.sources.end();
    };
    const bool beatsTyped = typedAs(Role::beats);
    const bool seedTyped = typedAs(Role::seed);
    // The seed is written back as signed, so that readDecimalInteger reads it to the same bits:
    // 4294967295 is written "-1".
    const std::string seedText = std::to_string(static_cast<std::int32_t>(seed));
    std::vector<std::string> words;
    for (std::size_t i = 0; i < line.typed.size(); ++i)
    {
        const ArgumentSource& source = line.sources[i];
        // Both the --count option and its separate value argument carry the --count row, so both
        // are dropped.
        const bool counting = source.row != nullptr && source.row->name == "--count";
        switch (source.role)
        {
        case Role::program:
            words.push_back(line.typed[i]);
            break;
        case Role::option:
        case Role::value:
            if (counting)
                break;
            // For example, with `names` holding "b.wav" for its kind, "--x=a.wav" becomes
            // "--x=b.wav", and a separate value argument (valueAt 0) is replaced whole.
            if (source.row != nullptr && source.row->output && source.valueAt != std::string::npos)
                words.push_back(line.typed[i].substr(0, source.valueAt) +
                                names[static_cast<std::size_t>(*source.row->output)]);
            else
                words.push_back(line.typed[i]);
            break;
        // The seed is positional after Nbeats, so a missing Nbeats is filled with its default of
        // 100 to make room for the seed.
        case Role::outputPath: // the numbers follow it where they were not typed
            words.push_back(names[static_cast<std::size_t>(OutputKind::midi)]);
            if (!beatsTyped)
                words.insert(words.end(), {"100", seedText});
            break;
        case Role::beats:
            words.push_back(line.typed[i]);
            // When Nbeats was typed but the seed was not, the seed is added right after Nbeats.
            if (!seedTyped)
                words.push_back(seedText);
            break;
        case Role::seed:
            words.push_back(seedText);
            break;
        case Role::ignored:
            break;
        }
    }
    return words;
}
