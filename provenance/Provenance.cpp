/*
 * Gives the program's version as the build defines it, and joins command-line words into one line
 * that a shell splits back into the same words.
 */
#include "Provenance.h"

#include <algorithm>
#include <string_view>

const char* programVersion()
{
    return PALIMORA_VERSION;
}

std::string shellLine(const std::vector<std::string>& words)
{
    // Words of these characters alone read back as they stand.
    constexpr std::string_view plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./=:+,@%-";
    std::string line;
    for (const std::string& word : words)
    {
        if (!line.empty())
            line += ' ';
        // An empty word fails this test and is written as '', so it still stands as a word.
        if (!word.empty() && std::ranges::all_of(word, [&](char c) { return plain.find(c) != std::string_view::npos; }))
        {
            line += word;
            continue;
        }
        line += '\'';
        for (const char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}
