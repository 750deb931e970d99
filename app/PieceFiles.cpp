/*
 * Saves a piece's files through one writer per output kind, indexed by the kind's number.
 * saveFiles runs the writers in the order of the outputs and stops at the first failure, naming it
 * through tellError. flushPieces reports a failed final flush of many pieces. tellFilesSaved
 * prints --count's totals per kind.
 */
#include "PieceFiles.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "FileSaving.h"
#include "OutputFile.h"

namespace
{
// One writer for each kind of output (OutputKinds.h), in its order: each
// makes the file's content and saves it at `path`; false when it could not,
// with errno telling why, or `reason` when making the content failed.
using OutputWriter = bool (*)(PieceContent& content, const char* path, std::string& reason);
// The entries must stay in OutputKind's order, since saveFiles indexes them by kind.
constexpr std::array<OutputWriter, outputKindCount> writers{
    [](PieceContent& content, const char* path, std::string&) {
        // Moves the sequence out, so the MIDI writer can run only once per filled sequence.
        return saveOutputFile(content.file, std::move(content.sequence), path);
    },
    [](PieceContent& content, const char* path, std::string& reason) {
        // Dereferences the score; this relies on it being prepared whenever a score output is
        // listed.
        return saveScoreFile(*content.score, path, reason);
    },
    [](PieceContent& content, const char* path, std::string& reason) {
        return saveAudioFile(*content.audio, content.file, path, content.label, reason);
    },
    [](PieceContent& content, const char* path, std::string&) {
        return saveFile(path, bytesContent(content.manifest.data(), content.manifest.size()));
    },
};

}

void tellError(std::FILE* console, const std::string& error, const std::string& reason)
{
    std::fprintf(console, "%s\n", error.c_str());
    // Flushed before the reason goes to standard error, so the two lines keep their order when
    // both streams reach one terminal.
    std::fflush(console);
    if (!reason.empty())
        std::fprintf(stderr, "%s\n", reason.c_str());
}

int saveFiles(PieceContent& content, const std::vector<OutputPath>& outputs, bool tellSaved, std::FILE* console,
              bool& anyFileStands, int& failure)
{
    int saved = 0;
    for (const OutputPath& output : outputs)
    {
        // Cleared so that a writer failing without setting errno yields reason 0 and no system
        // line.
        errno = 0;
        std::string packing; // why the content could not be made
        const bool ok = writers[static_cast<std::size_t>(output.kind->kind)](content, output.save.c_str(), packing);
        const int reason = errno;
        // Overwritten for each output, so it holds the last one tried.
        failure = ok ? 0 : reason;
        // A file that was saved but whose folder sync failed still counts as standing.
        anyFileStands = anyFileStands || ok || savedButNotFlushed();
        if (!ok)
        {
            const char* const notSynced = " is saved, but its directory could not be synced to disk!";
            // The reason line prefers the writer's own text, then errno, and otherwise leaves the
            // line empty.
            tellError(console,
                      savedButNotFlushed() ? joined({"Error: ", output.typed, notSynced})
                                           : joined({"Error: cannot write ", output.typed, "!"}),
                      !packing.empty() ? joined({"palimora: ", output.typed, ": ", packing})
                      : reason == 0    ? ""
                                       : joined({"palimora: ", output.typed, ": ", std::strerror(reason)}));
            // The outputs after the failed one are not attempted.
            return saved;
        }
        if (tellSaved)
            std::fprintf(console, "File saved: %s\n", output.typed.c_str());
        ++saved;
    }
    return saved;
}

bool flushPieces(std::FILE* console)
{
    const char* where = "";
    if (flushSavedFiles(where))
        return true;
    // Read before printing, which may change errno.
    const int reason = errno;
    tellError(console, joined({"Error: cannot flush the files saved beside ", where, " to disk!"}),
              joined({"palimora: ", where, ": ", std::strerror(reason)}));
    return false;
}

void tellFilesSaved(const CommandLine& commandLine, const std::vector<int>& saved, std::FILE* console)
{
    // With count 10 this prints "Files saved: 9 of 10, piece-01.mid to piece-10.mid". With count 1
    // there is no range, since that name is unnumbered.
    const std::vector<OutputPath> first = outputPaths(commandLine, 0);
    const std::vector<OutputPath> last = outputPaths(commandLine, commandLine.count - 1);
    for (std::size_t kind = 0; kind < first.size(); ++kind)
        std::fprintf(console, "Files saved: %d of %d, %s%s%s\n", saved[kind], commandLine.count,
                     first[kind].typed.c_str(), commandLine.count > 1 ? " to " : "",
                     commandLine.count > 1 ? last[kind].typed.c_str() : "");
}

