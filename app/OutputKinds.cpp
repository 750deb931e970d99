/*
 * Describes each kind of output file in one table, in the order of OutputKind, and reads the
 * bar-separated extensions of its rows. outputKind finds a row by the kind's number alone, which
 * the compile-time check below keeps true. forEachExtension splits a row's extensions for
 * hasExtensionOf, which matches a path's ending in any letter case, and for extensionList, which
 * words them for messages.
 */
#include "OutputKinds.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace
{
constexpr std::array<OutputKindRow, outputKindCount> kindRows{{
    {OutputKind::midi, "", "MIDI file", "", Numbering::eachPiece, false},
    {OutputKind::score, "--score", "score", "musicxml|xml|mxl", Numbering::eachPiece, false},
    {OutputKind::audio, "--audio", "audio file", "wav|flac|ogg|oga", Numbering::eachPiece, false},
    {OutputKind::manifest, "", "manifest", "tsv", Numbering::oncePerRun, true},
}};

// Checks that each row sits at the index of its own kind.
constexpr bool inKindOrder()
{
    for (std::size_t k = 0; k < kindRows.size(); ++k)
        if (static_cast<std::size_t>(kindRows[k].kind) != k)
            return false;
    return true;
}
static_assert(inKindOrder(), "outputKind finds a row by its place");

// The extensions of `row` one by one.
template <typename Visit>
void forEachExtension(const OutputKindRow& row, Visit visit)
{
    for (std::string_view rest = row.extensions; !rest.empty();)
    {
        const std::size_t bar = rest.find('|');
        visit(rest.substr(0, bar));
        // "musicxml|xml|mxl" visits musicxml, then xml, then mxl; an empty string visits nothing.
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
}
}

std::span<const OutputKindRow> outputKinds()
{
    return kindRows;
}

const OutputKindRow& outputKind(OutputKind kind)
{
    return kindRows[static_cast<std::size_t>(kind)];
}

bool hasExtensionOf(const OutputKindRow& row, std::string_view path)
{
    bool found = false;
    forEachExtension(row, [&](std::string_view extension) {
        // The min keeps a path shorter than the extension from wrapping below zero; the size test
        // then rejects it. For "a.xml" and "xml", dot is 5 - 4 = 1. A path that is only ".xml"
        // does not match. Only the path's letters are lowered, so table extensions must be
        // lowercase.
        const std::size_t dot = path.size() - std::min(path.size(), extension.size() + 1);
        found = found || (path.size() > extension.size() + 1 && path[dot] == '.' &&
                          std::ranges::equal(path.substr(dot + 1), extension, [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) == b;
                          }));
    });
    return found;
}

std::string extensionList(const OutputKindRow& row)
{
    std::string text;
    // Visits left, counting down, so that the last one gets " or ".
    int count = static_cast<int>(std::ranges::count(row.extensions, '|')) + 1;
    forEachExtension(row, [&](std::string_view extension) {
        --count;
        // Three extensions give ".musicxml, .xml or .mxl". A single one, "tsv", gives ".tsv",
        // because the empty text is tested first. Empty extensions give "".
        text.append(text.empty() ? "." : count == 0 ? " or ." : ", .").append(extension);
    });
    return text;
}
