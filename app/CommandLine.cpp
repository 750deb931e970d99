#include "CommandLine.h"

#include <algorithm>

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <utility>

#include "OptionTable.h"

namespace
{
// A decimal integer as parseDecimalInteger reads it, and whether the text is
// read fully: digits up to its end, within the 32-bit range.
struct DecimalReading
{
    std::int32_t value;
    bool full;
};

DecimalReading readDecimal(const char* text)
{
    while (*text != '\0' && std::strchr(" \t\n\v\f\r", *text) != nullptr)
        ++text;

    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;

    // Past 2^31 the result is saturated anyway, so the magnitude stops just beyond it.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    const char* digits = text;
    std::int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        magnitude = std::min(magnitude * 10 + (*text - '0'), limit + 1);

    const bool full = text != digits && *text == '\0' && magnitude <= (negative ? limit : limit - 1);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return {std::numeric_limits<std::int32_t>::max(), full};
    if (value < std::numeric_limits<std::int32_t>::min())
        return {std::numeric_limits<std::int32_t>::min(), full};
    return {static_cast<std::int32_t>(value), full};
}
}

std::int32_t parseDecimalInteger(const char* text)
{
    return readDecimal(text).value;
}

namespace
{
using namespace std::string_view_literals;

constexpr std::array<std::pair<std::string_view, int>, 28> keys{{
    {"Ab"sv, -4}, {"A"sv, -3}, {"Bb"sv, -2}, {"B"sv, -1}, {"C"sv, 0}, {"Db"sv, 1}, {"D"sv, 2},
    {"Eb"sv, 3}, {"E"sv, 4}, {"F"sv, 5}, {"F#"sv, 6}, {"Gb"sv, 6}, {"G"sv, 7},
    {"G#m"sv, -4}, {"Abm"sv, -4}, {"Am"sv, -3}, {"A#m"sv, -2}, {"Bbm"sv, -2}, {"Bm"sv, -1}, {"Cm"sv, 0},
    {"C#m"sv, 1}, {"Dm"sv, 2}, {"D#m"sv, 3}, {"Ebm"sv, 3}, {"Em"sv, 4}, {"Fm"sv, 5}, {"F#m"sv, 6},
    {"Gm"sv, 7},
}};
}

std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

std::optional<int> transpositionOfKey(std::string_view name)
{
    for (const auto& [key, semitones] : keys)
        if (key == name)
            return semitones;
    return std::nullopt;
}

KeyMode modeOfKey(std::string_view name)
{
    return name.ends_with('m') ? KeyMode::minor : KeyMode::major;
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
    const auto [stop, fault] = std::from_chars(text.data(), end, number);
    if (fault != std::errc() || stop != end || number < least || number > most)
        return std::nullopt;
    return number;
}

std::optional<int> tempoOfBeatsPerMinute(std::string_view text)
{
    const std::optional<int> bpm = wholeNumberIn(text, slowestBeatsPerMinute, fastestBeatsPerMinute);
    return bpm ? std::optional<int>{microsecondsPerQuarter(*bpm)} : std::nullopt;
}

const char* standardOutputAsPath(const char* typed)
{
    return typed != nullptr && std::strcmp(typed, "-") == 0 ? "/dev/stdout" : typed;
}

namespace
{
// `text` in lines of at most `width` columns, the first after `lead`, the
// others indented as deep as `lead` is long.
std::string wrapped(const std::string& lead, std::string_view text, std::size_t width = 79)
{
    std::string result = lead;
    std::size_t column = lead.size();
    bool first = true;
    while (!text.empty())
    {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        if (!first && column + 1 + word.size() > width)
        {
            result.append("\n").append(lead.size(), ' ');
            column = lead.size();
        }
        else if (!first)
        {
            result += ' ';
            ++column;
        }
        result.append(word);
        column += word.size();
        first = false;
    }
    return result + "\n";
}

// "-h, --help" or "    --key KEY", as --help shows an option.
std::string optionSynopsis(const OptionRow& row)
{
    std::string text = row.letter != 0 ? std::string{'-', row.letter} + ", " : "    ";
    text.append(row.name);
    if (!row.valueName.empty())
        text.append(" ").append(row.valueName);
    return text;
}
}

std::string helpText()
{
    std::string text =
        "Composes a piece of Nbeats bars of 4/4 (default 100) from a piano performance\n"
        "compiled into the program and saves it as a Standard MIDI File at outfile.mid,\n"
        "or on standard output when outfile.mid is -. The same arguments always give\n"
        "the same file; without a randomSeed the seed is taken from the clock and\n"
        "printed.\n"
        "\n"
        "Options may stand anywhere (-- ends them):\n";
    std::size_t column = 0;
    for (const OptionRow& row : optionTable())
        column = std::max(column, optionSynopsis(row).size());
    for (const OptionRow& row : optionTable())
    {
        std::string lead = joined({"  ", optionSynopsis(row)});
        lead.resize(column + 4, ' ');
        text += wrapped(lead, row.help);
    }
    return text;
}

namespace
{
// An option, wherever it stands: "--name...", or "-" and anything but a digit.
bool looksLikeOption(std::string_view argument)
{
    return argument.size() >= 2 && argument[0] == '-' && (argument[1] < '0' || argument[1] > '9');
}

std::int32_t readNumber(const char* name, const char* text, std::vector<std::string>& warnings)
{
    const DecimalReading reading = readDecimal(text);
    if (!reading.full) // tell what it was read as
        warnings.push_back(
            joined({"palimora: warning: ", name, " \"", text, "\" read as ", std::to_string(reading.value)}));
    return reading.value;
}

// Reads one option argument (argv[i], and the next one when it takes the
// option's value); `i` is left on the last argument used.
CommandLine::Request readOption(CommandLine& line, int argc, const char* const argv[], int& i, std::string& error)
{
    using Request = CommandLine::Request;
    const std::string_view argument = argv[i];
    auto valueOf = [&](const OptionRow& row, const char* attached) -> const char* {
        if (attached != nullptr)
            return attached;
        if (i + 1 < argc)
            return argv[++i];
        error = joined({"Error: ", row.name, " needs a value!"});
        return nullptr;
    };

    if (argument.starts_with("--"))
    {
        // --name or --name=value.
        const std::size_t equals = argument.find('=');
        const OptionRow* row = findOption(argument.substr(0, equals));
        if (row == nullptr)
        {
            error = joined({"Error: unknown option ", argument, "!"});
            return Request::badOption;
        }
        const char* attached = equals == std::string_view::npos ? nullptr : argv[i] + equals + 1;
        if (row->valueName.empty() && attached != nullptr)
        {
            error = joined({"Error: ", row->name, " takes no value!"});
            return Request::badOption;
        }
        const char* value = row->valueName.empty() ? nullptr : valueOf(*row, attached);
        if (!row->valueName.empty() && value == nullptr)
            return Request::badOption;
        return row->apply(line, value, error);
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
            value = valueOf(*row, k + 1 < argument.size() ? argv[i] + k + 1 : nullptr);
            if (value == nullptr)
                return Request::badOption;
            k = argument.size();
        }
        if (const Request request = row->apply(line, value, error); request != Request::compose)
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

    // The first of a bad option, --help and --version decides the request;
    // reading goes on, so that messages can keep out of a piece written to
    // standard output.
    bool settled = false;
    std::vector<const char*> positional;
    line.roles.assign(static_cast<std::size_t>(argc), CommandLine::Role::option);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--")
            optionsEnded = true;
        else if (optionsEnded || !looksLikeOption(argument))
        {
            constexpr CommandLine::Role order[] = {CommandLine::Role::outputPath, CommandLine::Role::beats,
                                                   CommandLine::Role::seed};
            line.roles[static_cast<std::size_t>(i)] = positional.size() < 3 ? order[positional.size()]
                                                                            : CommandLine::Role::ignored;
            positional.push_back(argv[i]);
        }
        else
        {
            const int first = i;
            const char* scoreBefore = line.scorePath;
            std::string error;
            const Request request = readOption(line, argc, argv, i, error);
            if (request != Request::compose && !std::exchange(settled, true))
            {
                line.request = request;
                line.error = std::move(error);
            }
            const bool count = argument == "--count" || argument.starts_with("--count=");
            for (int k = first; k <= i; ++k)
            {
                if (count)
                    line.roles[static_cast<std::size_t>(k)] = CommandLine::Role::count;
                // The value points into the argument that holds it.
                const auto start = reinterpret_cast<std::uintptr_t>(argv[k]);
                const auto value = reinterpret_cast<std::uintptr_t>(line.scorePath);
                if (line.scorePath != scoreBefore && value >= start && value <= start + std::strlen(argv[k]))
                {
                    line.scoreArgument = k;
                    line.scoreOffset = value - start;
                }
            }
        }
    }

    // A key must be in the style's mode; --key and --style may come in either order.
    if (!settled && line.keyMode && *line.keyMode != line.style->mode)
    {
        settled = true;
        line.request = Request::badOption;
        line.error = joined({"Error: the ", line.style->name, " style is in a ", modeName(line.style->mode),
                             " key: --key takes ",
                             line.style->mode == KeyMode::minor ? "a minor key such as Am, C#m or Ebm"
                                                                : "a major key such as C, D or Bb",
                             ", not a ", modeName(*line.keyMode), " one!"});
    }

    if (positional.empty())
    {
        if (!settled)
            line.request = Request::usage;
        return line;
    }
    line.outputPath = positional[0];
    line.savePath = standardOutputAsPath(positional[0]);
    if (positional.size() > 1)
        line.beats = readNumber("Nbeats", positional[1], line.warnings);
    if (positional.size() > 2)
        line.seed = static_cast<std::uint32_t>(readNumber("randomSeed", positional[2], line.warnings));
    for (std::size_t k = 3; k < positional.size(); ++k)
        line.warnings.push_back(joined({"palimora: warning: extra argument \"", positional[k], "\" ignored"}));
    return line;
}

std::vector<std::string> singleRunLine(const CommandLine& line, std::uint32_t seed, const std::string& outputPath,
                                       const std::string& scorePath)
{
    using Role = CommandLine::Role;
    const bool beatsTyped = std::ranges::find(line.roles, Role::beats) != line.roles.end();
    const bool seedTyped = std::ranges::find(line.roles, Role::seed) != line.roles.end();
    const std::string seedText = std::to_string(static_cast<std::int32_t>(seed));
    std::vector<std::string> words;
    for (std::size_t i = 0; i < line.typed.size(); ++i)
        switch (line.roles[i])
        {
        case Role::option:
            words.push_back(static_cast<int>(i) == line.scoreArgument
                                ? line.typed[i].substr(0, line.scoreOffset) + scorePath
                                : line.typed[i]);
            break;
        case Role::outputPath: // the numbers follow it where they were not typed
            words.push_back(outputPath);
            if (!beatsTyped)
                words.insert(words.end(), {"100", seedText});
            break;
        case Role::beats:
            words.push_back(line.typed[i]);
            if (!seedTyped)
                words.push_back(seedText);
            break;
        case Role::seed:
            words.push_back(seedText);
            break;
        case Role::count:
        case Role::ignored:
            break;
        }
    return words;
}
