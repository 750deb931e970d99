// The program's options, one row each: the parser, --help, the manual page's
// OPTIONS section and the bash completion are all made from these rows.
// To add an option, add a row to the table in OptionTable.cpp, with the
// function that applies it, and a field for it to CommandLine; an option that
// names a file the run writes also adds that file to outputPaths
// (OutputPaths.cpp), which makes the console, the refusals and --count's
// names take it into account.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "CommandLine.h"

// What the shell offers for an option's value.
enum class ValueCompletion
{
    nothing, // a number or free text: nothing is offered
    words,   // the words of `choices`, separated by blanks
    files,   // folders and the files whose extension is `choices` ("mid", "musicxml", "wav|flac": either)
};

// Applies an option to the line read so far, `value` being its value (null
// for a flag). Returns Request::compose when the option is taken; any other
// request ends the reading with it (badOption with `error` filled in).
using ApplyOption = CommandLine::Request (*)(CommandLine& line, const char* value, std::string& error);

struct OptionRow
{
    std::string_view name;      // "--key"
    char letter;                // the short form, as in -h; 0 for none
    std::string_view valueName; // "KEY" for an option that takes a value; empty for a flag
    std::string_view help;      // one sentence for --help, without its final full stop
    std::string_view manual;    // the manual page's paragraphs (blank-line separated), plain text
    ValueCompletion completion;
    std::string_view choices;
    ApplyOption apply;
};

std::span<const OptionRow> optionTable();

// The row of `--name`, or of `-l` when `letter` is given; null when none.
const OptionRow* findOption(std::string_view name);
const OptionRow* findOption(char letter);
