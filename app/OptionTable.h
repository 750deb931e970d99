// The program's options, one row each: the parser, --help, the manual page's
// OPTIONS section and the bash completion are all made from these rows.
// To add an option, add a row to the table in OptionTable.cpp, with the
// function that applies it, and a field for it to CommandLine; an option that
// names a file the run writes points to its kind of output (OutputKinds.h),
// which makes the console, the refusals, --count's names and the completion
// take it into account.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "OutputKinds.h"

// What the shell offers for an option's value.
enum class ValueCompletion
{
    nothing, // a number or free text: nothing is offered
    keys,    // the names of the keys (MajorKeys.h)
    files,   // folders and the files whose extension is `choices` ("sf2"), or the output's ("wav|flac": either)
};

// Applies an option to the line read so far, `value` being its value (null
// for a flag). Returns Request::compose when the option is taken; any other
// request ends the reading with it (badOption with `error` filled in).
using ApplyOption = CommandLine::Request (*)(CommandLine& line, const OptionRow& row, const char* value,
                                            std::string& error);

struct OptionRow
{
    std::string_view name;      // "--key"
    char letter;                // the short form, as in -h; 0 for none
    std::string_view valueName; // "KEY" for an option that takes a value; empty for a flag
    // The help's one sentence, without its final full stop, and the manual
    // page's paragraphs (blank-line separated), plain text; "{keys}" and
    // "{extensions}" stand for the key names and the output's extensions
    // (see optionText).
    std::string_view help;
    std::string_view manual;
    ValueCompletion completion;
    std::string_view choices;
    ApplyOption apply;
    std::optional<OutputKind> output = std::nullopt; // the file it names, if it names one the run writes
};

std::span<const OptionRow> optionTable();

// The row of `--name`, or of `-l` when `letter` is given; null when none.
const OptionRow* findOption(std::string_view name);
const OptionRow* findOption(char letter);

// `text` (a row's help or manual) with "{keys}" and "{extensions}" filled in.
std::string optionText(const OptionRow& row, std::string_view text);

// The words or extensions the shell offers for the row's value.
std::string completionChoices(const OptionRow& row);
