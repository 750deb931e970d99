// Writes what the build makes from the option table: the manual page, whose
// OPTIONS entries stand where its template has the line @OPTION_ROWS@, and
// the bash completion, whose template names the options through
// @VALUE_OPTIONS@, @VALUE_CASES@ and @OPTIONS@.
//
//   palimora_option_docs manual TEMPLATE OUTPUT VERSION
//   palimora_option_docs completion TEMPLATE OUTPUT

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "OptionTable.h"

namespace
{
void replaceAll(std::string& text, std::string_view marker, const std::string& by)
{
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
}

// Plain text as roff input: backslashes and hyphens escaped, and no line
// taken for a request.
std::string roff(std::string_view text)
{
    std::string result;
    for (const char c : text)
    {
        if (c == '\\')
            result += "\\e";
        else if (c == '-')
            result += "\\-";
        else
            result += c;
        if (c == '\n')
            result += "\\&";
    }
    return result.starts_with('.') || result.starts_with('\'') ? "\\&" + result : result;
}

std::string manualEntries()
{
    std::string text;
    for (const OptionRow& row : optionTable())
    {
        text += ".TP\n";
        if (!row.valueName.empty())
            text += joined({".BI ", roff(row.name), " \" ", row.valueName, "\"\n"});
        else if (row.letter != 0)
            text += joined({".BR ", roff(std::string{'-', row.letter}), " \", \" ", roff(row.name), "\n"});
        else
            text += joined({".B ", roff(row.name), "\n"});
        const std::string manual = optionText(row, row.manual);
        std::string_view paragraphs = manual;
        for (bool first = true; !paragraphs.empty(); first = false)
        {
            const std::size_t end = paragraphs.find("\n\n");
            if (!first)
                text += ".IP\n";
            text += roff(paragraphs.substr(0, end)) + "\n";
            paragraphs = end == std::string_view::npos ? std::string_view{} : paragraphs.substr(end + 2);
        }
    }
    return text;
}

// The names of an option as typed: "--key", and "-k" when it has a short form.
std::string spellings(const OptionRow& row, std::string_view separator)
{
    std::string text(row.name);
    if (row.letter != 0)
        text += std::string(separator) + "-" + row.letter;
    return text;
}

void fillCompletion(std::string& script)
{
    std::string valueOptions, cases, options;
    auto separated = [](std::string& list, std::string_view item) {
        if (!list.empty())
            list.append(" ");
        list.append(item);
    };
    for (const OptionRow& row : optionTable())
    {
        separated(options, row.name);
        if (row.valueName.empty())
            continue;
        separated(valueOptions, spellings(row, " "));
        if (row.completion == ValueCompletion::keys)
            cases.append("    ").append(spellings(row, "|")).append(") COMPREPLY=($(compgen -W '")
                .append(completionChoices(row)).append("' -- \"$cur\")) ;;\n");
        else if (row.completion == ValueCompletion::files)
            cases.append("    ").append(spellings(row, "|")).append(") _palimora_files '")
                .append(completionChoices(row)).append("' ;;\n");
    }
    replaceAll(script, "@VALUE_OPTIONS@", valueOptions);
    replaceAll(script, "@VALUE_CASES@\n", cases);
    replaceAll(script, "@OPTIONS@", options);
}
}

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "manual" && argc == 5) || (mode == "completion" && argc == 4)))
    {
        std::fputs("usage: palimora_option_docs manual TEMPLATE OUTPUT VERSION\n"
                   "       palimora_option_docs completion TEMPLATE OUTPUT\n",
                   stderr);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof())
        return 1;
    if (mode == "manual")
    {
        replaceAll(text, "@OPTION_ROWS@\n", manualEntries());
        replaceAll(text, "@PROJECT_VERSION@", argv[4]);
    }
    else
        fillCompletion(text);
    std::ofstream out(argv[3], std::ios::binary);
    out << text;
    out.close();
    return out.good() ? 0 : 1;
}
