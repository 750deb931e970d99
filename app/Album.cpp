#include "Album.h"

#include <cstdio>

std::uint32_t pieceSeed(std::uint32_t first, int index)
{
    // Chosen by measuring: over 60 pieces from any start, the first two draws
    // of neighbouring pieces are about as unrelated as those of random seeds.
    constexpr std::uint32_t step = 0xC27CECEFu;
    return first + static_cast<std::uint32_t>(index) * step;
}

std::string manifestText(const std::vector<ManifestLine>& lines)
{
    std::string text = "file\tseed\tkey\ttempo\tbars\tother files\n";
    for (const ManifestLine& line : lines)
    {
        char tempo[32];
        std::snprintf(tempo, sizeof tempo, "%.1f", 60000000.0 / line.tempo);
        std::string others;
        for (const std::string& other : line.others)
            others += (others.empty() ? "" : " ") + other;
        text += line.file + '\t' + std::to_string(static_cast<std::int32_t>(line.seed)) + '\t' + line.key + '\t' +
                tempo + '\t' + std::to_string(line.bars) + '\t' + others + '\n';
    }
    return text;
}
