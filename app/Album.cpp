#include "Album.h"

#include <cstdio>

std::uint32_t pieceSeed(std::uint32_t first, int index)
{
    // Chosen by measuring: over 60 pieces from any start, the first two draws
    // of neighbouring pieces are about as unrelated as those of random seeds.
    constexpr std::uint32_t step = 0xC27CECEFu;
    return first + static_cast<std::uint32_t>(index) * step;
}

namespace
{
// A name as one field of a line: a tab or a line break in it would start
// another field or line, so it is written as the two characters "\t" or
// "\n" ("\r" for a carriage return), and a backslash as two, to read back
// unmistakably.
std::string field(const std::string& name)
{
    std::string quoted;
    for (const char c : name)
        switch (c)
        {
        case '\\':
            quoted += "\\\\";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        default:
            quoted += c;
        }
    return quoted;
}
}

std::string manifestText(const std::vector<ManifestLine>& lines)
{
    std::string text = "file\tseed\tkey\ttempo\tbars\tother files\n";
    for (const ManifestLine& line : lines)
    {
        char tempo[32];
        std::snprintf(tempo, sizeof tempo, "%.1f", 60000000.0 / line.tempo);
        text += field(line.file);
        for (const std::string& column :
             {std::to_string(static_cast<std::int32_t>(line.seed)), line.key, std::string(tempo), std::to_string(line.bars)})
            text.append(1, '\t').append(column);
        text += '\t';
        for (std::size_t i = 0; i < line.others.size(); ++i)
            text.append(i > 0 ? " " : "").append(field(line.others[i]));
        text += '\n';
    }
    return text;
}
