/*
 * Builds the --help text: a fixed paragraph on what the program does, then one entry for each
 * option row, with its synopsis padded to a shared column and its help sentence wrapped beside it.
 */
#include "HelpText.h"

#include <algorithm>
#include <string_view>

#include "OptionTable.h"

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
        // The last word has no space after it, so npos empties the view, which ends the loop.
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        // The first word always stays on the lead's line, and no word is ever split: a word too
        // long for the room left starts a fresh indented line, even if it then runs past width.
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
    // Four spaces take the place of "-h, ", so every long name starts in the same column.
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
        // Two spaces of indent, and at least two after the widest synopsis. The widest is "
        // --serve [ADDRESS:]PORT" at 26 columns, so every lead is 30 wide and wrapped lines are
        // indented 30.
        lead.resize(column + 4, ' ');
        text += wrapped(lead, optionText(row, row.help));
    }
    return text;
}
