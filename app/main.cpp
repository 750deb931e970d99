// palimora [OPTION]... outfile.mid [Nbeats] [randomSeed] [OPTION]...
//
// Composes a piano piece of 2 * Nbeats two-beat segments by walking the chord
// chain learned from the template performance, and saves it as a Standard
// MIDI File; with --count, many pieces of consecutive seeds from one learning.
// The arguments and the embedded template fix every file byte for byte.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Album.h"
#include "Arena.h"
#include "AudioModule.h"
#include "BatchSaving.h"
#include "ChordWalk.h"
#include "CommandLine.h"
#include "ConsoleStreams.h"
#include "Ending.h"
#include "FileSaving.h"
#include "FormPlan.h"
#include "HelpText.h"
#include "LearnedTemplate.h"
#include "InPlaceWriting.h"
#include "OutOfMemory.h"
#include "OutputFile.h"
#include "OutputPaths.h"
#include "PieceFiles.h"
#include "PieceRun.h"
#include "Progress.h"
#include "RandomSource.h"
#include "ScoreFile.h"
#include "SoundFont.h"
#include "StyleTemplate.h"
#include "StudioLaunch.h"
#include "Template.h"

// The longest piece with an ending is worked out for the fastest tempo a
// piece can be given.
static_assert(microsecondsPerQuarter(fastestBeatsPerMinute) >= fastestTempo);

namespace
{
// Version, help, the usage line and a bad option end the run before anything
// is composed; the status to end with, or nothing when a piece is asked for.
// Every answer but the version's comes after the banner (not with --quiet,
// unless it is the help).
std::optional<int> answerRequest(const CommandLine& commandLine, std::FILE* console)
{
    if (commandLine.request == CommandLine::Request::version)
    {
        std::fprintf(console, "palimora %s\n", PALIMORA_VERSION);
        return 0;
    }
    if (commandLine.request == CommandLine::Request::listStyles)
    {
        std::fputs(styleList().c_str(), console);
        return 0;
    }
    if (!commandLine.quiet || commandLine.request == CommandLine::Request::help)
    {
        std::fprintf(console, "Palimora Software - composes piano music from a learned performance.\n");
        std::fprintf(console, "Generated MIDI files are not restricted by copyright.\n\n");
    }
    switch (commandLine.request)
    {
    case CommandLine::Request::help:
        std::fprintf(console, "%s\n%s", usageLine, helpText().c_str());
        return 0;
    case CommandLine::Request::usage:
        std::fputs(commandLine.anyArgument ? usageLine : plainUsageLine, console);
        return -1;
    case CommandLine::Request::badOption:
        std::fprintf(console, "%s\n%s", commandLine.error.c_str(), usageLine);
        return -1;
    default:
        return std::nullopt;
    }
}

// Numbers that did not read fully, ignored arguments and a form that does
// not fit the piece, on standard error.
void tellWarnings(const CommandLine& commandLine, std::FILE* console)
{
    std::vector<std::string> warnings = commandLine.warnings;
    if (!commandLine.form.empty())
        if (std::string form = formWarning(commandLine.form, std::max(commandLine.beats, 0)); !form.empty())
            warnings.push_back(std::move(form));
    if (!warnings.empty()) // after the banner, when both streams are one
        std::fflush(console);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
}

// Any output of any piece, or the manifest, that is, or would become,
// another output or the SoundFont the audio is played on: the error line, or
// empty.
std::string sharedFileError(const CommandLine& commandLine)
{
    struct Named
    {
        std::string what;
        std::string typed;
    };
    std::vector<Named> named;
    std::vector<std::string> saved;
    if (commandLine.path(OutputKind::audio) != nullptr)
    {
        const char* soundFont = commandLine.soundFont ? commandLine.soundFont : defaultSoundFont;
        named.push_back({"SoundFont", soundFont});
        saved.emplace_back(soundFont);
    }
    const auto add = [&](std::vector<OutputPath>&& outputs) {
        for (OutputPath& output : outputs)
        {
            named.push_back({std::string(output.kind->what), std::move(output.typed)});
            saved.push_back(std::move(output.save));
        }
    };
    for (int index = 0; index < std::max(commandLine.count, 1); ++index)
        add(outputPaths(commandLine, commandLine.count > 0 ? index : -1));
    add(runOutputPaths(commandLine));
    std::vector<const char*> paths;
    for (const std::string& path : saved)
        paths.push_back(path.c_str());
    const auto shared = firstSharedFile(paths);
    if (!shared)
        return {};
    const Named& later = named[shared->first];
    const Named& earlier = named[shared->second];
    return joined({"Error: the ", later.what, " ", later.typed, " names the ", earlier.what, " ", earlier.typed, "!"});
}

// What can be refused before anything is composed: a length beyond the limit
// and outputs that cannot be written (OutputPaths.h), for many pieces also
// as the first of them is named.
bool acceptPieces(const CommandLine& commandLine, std::FILE* console)
{
    const std::int32_t longest = commandLine.ending ? maxEndingBeats : maxBeats;
    if (commandLine.beats > longest)
    {
        std::fprintf(console, "Error: Nbeats must be at most %d!\n", longest);
        return false;
    }
    Refusal refusal = refusalOf(outputPaths(commandLine), commandLine.count);
    if (refusal.error.empty() && commandLine.count > 0)
    {
        // Many pieces take long: a folder that is not there is told at once.
        std::vector<OutputPath> first = outputPaths(commandLine, 0);
        std::ranges::copy(runOutputPaths(commandLine), std::back_inserter(first));
        refusal = refusalOf(first, commandLine.count);
        if (refusal.error.empty())
            refusal = missingFolderOf(first);
    }
    if (refusal.error.empty())
        refusal.error = sharedFileError(commandLine);
    if (refusal.error.empty())
        return true;
    tellError(console, refusal.error, refusal.reason);
    return false;
}

// The template learned from the files of --learn, in their order; a file
// that cannot be learned is named with the reason.
std::optional<Template> learnUserFiles(const std::vector<std::string>& paths, std::FILE* console)
{
    std::vector<LearnedFile> files;
    for (const std::string& path : paths)
    {
        std::string error;
        files.push_back(readLearnedFile(path, error));
        if (!error.empty())
        {
            std::fprintf(console, "%s\n", error.c_str());
            return std::nullopt;
        }
    }
    const LearnedTemplate learned = learnFromFiles(files);
    if (!learned.error.empty())
    {
        std::fprintf(console, "%s\n", learned.error.c_str());
        return std::nullopt;
    }
    if (!learned.warnings.empty())
        std::fflush(console);
    for (const std::string& warning : learned.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    return templateOfLearned(learned);
}

// The style's built-in template, or the one learned from the files of --learn.
std::optional<Template> learnTemplate(const CommandLine& commandLine, std::FILE* console)
{
    if (!commandLine.learnPaths.empty())
    {
        std::optional<Template> learned = learnUserFiles(commandLine.learnPaths, console);
        const KeyMode mode = learned && learned->minor ? KeyMode::minor : KeyMode::major;
        if (learned && commandLine.keyMode && *commandLine.keyMode != mode)
        {
            const std::string refusal =
                keyModeRefusal("the music learned from your files", mode, *commandLine.keyMode);
            std::fprintf(console, "%s\n", refusal.c_str());
            return std::nullopt;
        }
        return learned;
    }
    std::optional<Template> model = learnStyle(*commandLine.style);
    if (!model)
        std::fprintf(console, "Error: the built-in template cannot be read!\n");
    return model;
}

// The score's notation is read only when a score is asked for, and once for
// all pieces.
bool prepareScore(std::optional<ScoreRecording>& score, const Template& model, const CommandLine& commandLine,
                  std::FILE* console)
{
    if (commandLine.path(OutputKind::score) == nullptr)
        return true;
    QString error;
    const bool learned = !commandLine.learnPaths.empty();
    if (!(learned ? loadLearnedScoreNotation(score.emplace(), model, error)
                  : loadScoreNotation(score.emplace(), model, error)))
    {
        std::fprintf(console, "Error: the built-in notation cannot be read: %s!\n", qPrintable(error));
        return false;
    }
    return true;
}

// The audio's format and SoundFont are checked, and the SoundFont loaded,
// before anything is composed, and once for all pieces.
bool prepareAudio(std::optional<AudioRun>& audio, const CommandLine& commandLine, std::FILE* console)
{
    std::string error;
    // Under an address-space limit the arena's unused reservation may be
    // what the audio libraries lack.
    const auto makeRoom = [] { return programArena.giveBackUnused(); };
    if (prepareAudio(audio, commandLine.path(OutputKind::audio), commandLine.soundFont, error, makeRoom))
    {
        // Many pieces have their own progress line, which this one would mix with.
        if (audio)
            audio->showProgress = !commandLine.quiet && commandLine.count == 0;
        return true;
    }
    std::fprintf(console, "Error: %s!\n", error.c_str());
    return false;
}

// Whether any file of the run stands at its path, also one whose directory
// could not be synced: its seed must then be told.
bool anyFileStands = false;

// How many files of each kind of a piece's outputs (the MIDI files, the
// scores, ...) were saved, and whether --count's manifest was.
struct SavedFiles
{
    std::vector<int> perKind;
    bool manifest = true;
};

// The pieces of the run, one or --count's, composed and saved in turn into
// the caller's file and sequence, and then --count's manifest.
SavedFiles composeAndSavePieces(const Template& model, const CommandLine& commandLine, std::uint32_t firstSeed,
                                      std::optional<ScoreRecording>& score, std::optional<AudioRun>& audio,
                                      juce::MidiFile& outputFile,
                                      juce::MidiMessageSequence& outputSequence, std::FILE* console)
{
    const bool many = commandLine.count > 0;
    SavedFiles saved{std::vector<int>(outputPaths(commandLine).size())};
    std::vector<ManifestLine> manifest;
    std::string noManifest;
    Progress progress = startProgress(commandLine.quiet ? 0 : commandLine.count);
    flushEachSaveNow(!many);
    FailureRun failures; // a failure no later piece escapes ends the batch
    // A batch's files take their names a few pieces after they are written.
    FilesAwaitingNames waiting;
    const auto unnamed = [&](int kind, const std::string& path, int reason) {
        tellError(console, joined({"Error: cannot write ", path, "!"}),
                  joined({"palimora: ", path, ": ", std::strerror(reason)}));
        if (kind < 0)
            saved.manifest = false;
        else
            --saved.perKind[static_cast<std::size_t>(kind)];
    };
    for (int index = 0; index < std::max(commandLine.count, 1); ++index)
    {
        const PieceRun piece = pieceRun(commandLine, firstSeed, index);
        outputFile = newOutputMidiFile(); // releases the piece before
        outputSequence.clear();
        const ComposedPiece composed = composePiece(model, piece, commandLine, score, outputSequence);
        PieceContent content{outputFile, outputSequence, score, audio, composed.label, noManifest};
        int failure = 0;
        const int savedNow =
            saveFiles(content, piece.outputs, !many && !commandLine.quiet, console, anyFileStands, failure);
        for (int kind = 0; kind < savedNow; ++kind)
        {
            ++saved.perKind[static_cast<std::size_t>(kind)];
            if (many)
                waiting.files.emplace_back(piece.outputs[static_cast<std::size_t>(kind)].save, kind);
        }
        if (many && savedNow > 0)
        {
            ManifestLine line{piece.outputs[0].typed, piece.seed, std::string(composed.key->name), composed.tempo,
                              commandLine.beats, {}};
            for (std::size_t k = 1; k < static_cast<std::size_t>(savedNow); ++k)
                line.others.push_back(piece.outputs[k].typed);
            manifest.push_back(std::move(line));
        }
        tellProgress(progress, index + 1);
        nameWaitingFiles(waiting, false, unnamed);
        if (many && stopAfter(failures, savedNow, failure) && index + 1 < commandLine.count)
        {
            tellError(console,
                      joined({"Error: ", std::to_string(failures.length),
                              " pieces in a row failed for the same reason: the other ",
                              std::to_string(commandLine.count - index - 1), " are not attempted!"}),
                      "");
            break;
        }
    }
    endProgress(progress);
    if (many)
    {
        const std::string text = manifestText(manifest);
        PieceContent content{outputFile, outputSequence, score, audio, {}, text};
        int failure = 0;
        const std::vector<OutputPath> manifestPath = runOutputPaths(commandLine);
        saved.manifest = saveFiles(content, manifestPath, false, console, anyFileStands, failure) > 0;
        if (saved.manifest)
            waiting.files.emplace_back(manifestPath[0].save, -1);
        nameWaitingFiles(waiting, true, unnamed);
    }
    return saved;
}

std::FILE* lockWaitConsole = stdout;

void tellLockWait(const char* path)
{
    std::fprintf(lockWaitConsole, "Waiting for another program to release its lock on %s...\n", path);
    std::fflush(lockWaitConsole);
}

int run(const CommandLine& commandLine, std::FILE* console)
{
    const std::uint32_t timeStampSeed = RandomSource::timeStampSeed();
    if (commandLine.serveAddress && commandLine.request <= CommandLine::Request::usage) // no output path needed
        return serveStudio(commandLine.serveAddress, commandLine.quiet, console);
    if (const std::optional<int> status = answerRequest(commandLine, console))
        return *status;
    tellWarnings(commandLine, console);
    if (!acceptPieces(commandLine, console))
        return -1;
    const std::optional<Template> model = learnTemplate(commandLine, console);
    if (!model)
        return -1;
    std::optional<ScoreRecording> score;
    if (!prepareScore(score, *model, commandLine, console))
        return -1;
    std::optional<AudioRun> audio;
    if (!prepareAudio(audio, commandLine, console))
        return -1;

    const std::uint32_t firstSeed = commandLine.seed.value_or(timeStampSeed);
    juce::MidiFile outputFile;
    juce::MidiMessageSequence outputSequence;
    const SavedFiles saved =
        composeAndSavePieces(*model, commandLine, firstSeed, score, audio, outputFile, outputSequence, console);
    const bool many = commandLine.count > 0;
    bool allSaved = saved.manifest && std::ranges::all_of(saved.perKind, [&](int n) {
        return n == std::max(commandLine.count, 1);
    });
    if (many)
    {
        allSaved = flushPieces(console) && allSaved;
        if (!commandLine.quiet)
            tellFilesSaved(commandLine, saved.perKind, console);
    }
    else if (!anyFileStands)
        return -1;
    if (!commandLine.seed)
        std::fprintf(console, "Seed: %d\n", static_cast<std::int32_t>(firstSeed)); // reads back as the same seed
    // Leaving through exit skips the destructors of this function's locals: the
    // system takes back a long piece's millions of events at once, faster than
    // releasing them one by one.
    std::exit(allSaved ? 0 : 255);
}
}

int main(int argc, char* argv[])
{
    openClosedStandardStreams();
    const CommandLine commandLine = readCommandLine(argc, argv);
    // Help and version are asked for on standard output; the other messages
    // keep out of data written there.
    const bool informs = commandLine.request == CommandLine::Request::help ||
                         commandLine.request == CommandLine::Request::version ||
                         commandLine.request == CommandLine::Request::listStyles;
    std::FILE* console = informs ? stdout : consoleFor(anyOnStandardOutput(outputPaths(commandLine)));
    checkConsoleAtExit(console);
    reportOutOfMemoryOn(console);
    lockWaitConsole = console;
    announceLockWaitsWith(tellLockWait);
    try
    {
        return run(commandLine, console);
    }
    catch (const std::bad_alloc&) // a size no allocation can serve (Qt checks its own), or a sanitizer build
    {
        endForLackOfMemory();
    }
}
