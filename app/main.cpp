// palimora [OPTION]... outfile.mid [Nbeats] [randomSeed] [OPTION]...
//
// Composes a piano piece of 2 * Nbeats two-beat segments by walking the chord
// chain learned from the template performance, and saves it as a Standard
// MIDI File; with --count, many pieces of consecutive seeds from one learning.
// The arguments and the embedded template fix every file byte for byte.

#include <algorithm>
#include <array>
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
#include "ChordWalk.h"
#include "CommandLine.h"
#include "ConsoleStreams.h"
#include "Ending.h"
#include "FileSaving.h"
#include "HelpText.h"
#include "InPlaceWriting.h"
#include "MajorKeys.h"
#include "OutOfMemory.h"
#include "OutputFile.h"
#include "OutputPaths.h"
#include "Progress.h"
#include "Provenance.h"
#include "RandomSource.h"
#include "ScoreFile.h"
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

// Numbers that did not read fully and ignored arguments, on standard error.
void tellWarnings(const CommandLine& commandLine, std::FILE* console)
{
    if (!commandLine.warnings.empty()) // after the banner, when both streams are one
        std::fflush(console);
    for (const std::string& warning : commandLine.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
}

// An error line on the console and the system's reason on standard error.
void tellError(std::FILE* console, const std::string& error, const std::string& reason)
{
    std::fprintf(console, "%s\n", error.c_str());
    std::fflush(console);
    if (!reason.empty())
        std::fprintf(stderr, "%s\n", reason.c_str());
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
        return true;
    tellError(console, refusal.error, refusal.reason);
    return false;
}

std::optional<Template> learnTemplate(std::FILE* console)
{
    std::optional<Template> model = learnEmbeddedTemplate();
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
    if (!loadScoreNotation(score.emplace(), model, error))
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
        return true;
    std::fprintf(console, "Error: %s!\n", error.c_str());
    return false;
}

// One piece of a run: its seed, where its files go and the command line
// that makes it alone, which its files carry.
struct PieceRun
{
    std::uint32_t seed;
    std::vector<OutputPath> outputs; // the MIDI file first, then the score and the audio if any
    std::vector<std::string> line;   // the single run's command line, the program by its name alone
};

PieceRun pieceRun(const CommandLine& commandLine, std::uint32_t firstSeed, int index)
{
    const bool many = commandLine.count > 0;
    PieceRun piece{pieceSeed(firstSeed, index), outputPaths(commandLine, many ? index : -1), {}};
    piece.line = singleRunLine(commandLine, piece.seed, outputNames(piece.outputs));
    piece.line.front() = piece.line.front().substr(piece.line.front().rfind('/') + 1);
    return piece;
}

// The options whose choices the plain arguments do not fix; a piece made
// with any of them says in its MIDI file how it was made.
bool optionsChangeTheMidiFile(const CommandLine& commandLine)
{
    return commandLine.transposition || commandLine.tempo > 0 || commandLine.opening || commandLine.ending ||
           !commandLine.form.empty();
}

// The key the piece is in: the one of its transposition, spelled with flats
// for G flat.
const MajorKey& keyOf(int semitones, bool flatKey)
{
    for (const MajorKey& key : majorKeys)
        if (key.semitones == semitones && (semitones != 6 || (key.fifths < 0) == flatKey))
            return key;
    return majorKeys.front();
}

// What the walk made of a piece, for the manifest, and what its audio file
// says about it.
struct ComposedPiece
{
    const MajorKey* key;
    int tempo;
    AudioLabel label;
};

// The random draws of a piece start from its seed; the transposition is the
// first of them, drawn even when a key is asked for.
ComposedPiece composePiece(const Template& model, const PieceRun& piece, const CommandLine& commandLine,
                           std::optional<ScoreRecording>& score, juce::MidiMessageSequence& outputSequence)
{
    RandomSource random(piece.seed);
    WalkOptions walkOptions;
    walkOptions.transposition = random.draw(12) - 4;
    if (commandLine.transposition)
        walkOptions.transposition = *commandLine.transposition;
    const MajorKey& key = keyOf(walkOptions.transposition, commandLine.flatKey);
    const AudioLabel label{joined({"Piece in ", key.name, " major"}), joined({"Palimora ", programVersion()}),
                           shellLine(piece.line)};
    if (optionsChangeTheMidiFile(commandLine))
        labelPiece(outputSequence, {label.title, key.fifths, joined({label.software, ": ", label.comment})});

    walkOptions.opening = commandLine.opening;
    walkOptions.ending = commandLine.ending;
    walkOptions.tempo = commandLine.tempo;
    walkOptions.form = commandLine.form;
    const WalkReport walk = walkChords(model, random, commandLine.beats, outputSequence, walkOptions);
    if (score)
    {
        score->piece = {};
        describePiece(*score, piece.line, walkOptions.transposition, commandLine.flatKey);
        recordWalk(*score, walk);
    }
    return {&key, walk.tempo, label};
}

// Whether any file of the run stands at its path, also one whose directory
// could not be synced: its seed must then be told.
bool anyFileStands = false;

// What the files of a piece are made from.
struct PieceContent
{
    juce::MidiFile& file;
    juce::MidiMessageSequence& sequence; // emptied by the MIDI file's save
    const std::optional<ScoreRecording>& score;
    const std::optional<AudioRun>& audio;
    const AudioLabel& label;
    const std::string& manifest;
};

// One writer for each kind of output (OutputKinds.h), in its order: each
// makes the file's content and saves it at `path`; false when it could not,
// with errno telling why, or `reason` when making the content failed.
using OutputWriter = bool (*)(PieceContent& content, const char* path, std::string& reason);
constexpr std::array<OutputWriter, outputKindCount> writers{
    [](PieceContent& content, const char* path, std::string&) {
        return saveOutputFile(content.file, std::move(content.sequence), path);
    },
    [](PieceContent& content, const char* path, std::string& reason) {
        return saveScoreFile(*content.score, path, reason);
    },
    [](PieceContent& content, const char* path, std::string&) {
        return saveAudioFile(*content.audio, content.file, path, content.label);
    },
    [](PieceContent& content, const char* path, std::string&) {
        return saveFile(path, bytesContent(content.manifest.data(), content.manifest.size()));
    },
};

// How many of `outputs` were saved, in order, up to the first that could not
// be: the MIDI file first, so that when the score or the audio cannot be
// saved the piece stays. Each failure is named.
int saveFiles(PieceContent& content, const std::vector<OutputPath>& outputs, bool tellSaved, std::FILE* console)
{
    int saved = 0;
    for (const OutputPath& output : outputs)
    {
        errno = 0;
        std::string packing; // why the content could not be made
        const bool ok = writers[static_cast<std::size_t>(output.kind->kind)](content, output.save.c_str(), packing);
        const int reason = errno;
        anyFileStands = anyFileStands || ok || savedButNotFlushed();
        if (!ok)
        {
            const char* const notSynced = " is saved, but its directory could not be synced to disk!";
            tellError(console,
                      savedButNotFlushed() ? joined({"Error: ", output.typed, notSynced})
                                           : joined({"Error: cannot write ", output.typed, "!"}),
                      !packing.empty() ? joined({"palimora: ", output.typed, ": ", packing})
                      : reason == 0    ? ""
                                       : joined({"palimora: ", output.typed, ": ", std::strerror(reason)}));
            return saved;
        }
        if (tellSaved)
            std::fprintf(console, "File saved: %s\n", output.typed.c_str());
        ++saved;
    }
    return saved;
}

// Many pieces are saved without a flush to disk each; one flush of their file
// systems at the end makes them all lasting before the run says they are.
bool flushPieces(const CommandLine& commandLine, std::FILE* console)
{
    for (const OutputPath& output : outputPaths(commandLine, 0))
    {
        errno = 0;
        if (!flushSavedFiles(output.save.c_str()))
        {
            const int reason = errno;
            tellError(console, joined({"Error: cannot flush the files saved beside ", output.typed, " to disk!"}),
                      joined({"palimora: ", output.typed, ": ", std::strerror(reason)}));
            return false;
        }
    }
    return true;
}

// With --count, one line for each kind of file instead of a line for each.
void tellFilesSaved(const CommandLine& commandLine, const std::vector<int>& saved, std::FILE* console)
{
    const std::vector<OutputPath> first = outputPaths(commandLine, 0);
    const std::vector<OutputPath> last = outputPaths(commandLine, commandLine.count - 1);
    for (std::size_t kind = 0; kind < first.size(); ++kind)
        std::fprintf(console, "Files saved: %d of %d, %s%s%s\n", saved[kind], commandLine.count,
                     first[kind].typed.c_str(), commandLine.count > 1 ? " to " : "",
                     commandLine.count > 1 ? last[kind].typed.c_str() : "");
}

// The pieces of the run, one or --count's, composed and saved in turn into
// the caller's file and sequence, and then --count's manifest; how many
// files of each kind (the MIDI files, the scores, ...) were saved.
std::vector<int> composeAndSavePieces(const Template& model, const CommandLine& commandLine, std::uint32_t firstSeed,
                                      std::optional<ScoreRecording>& score, std::optional<AudioRun>& audio,
                                      juce::MidiFile& outputFile,
                                      juce::MidiMessageSequence& outputSequence, std::FILE* console)
{
    const bool many = commandLine.count > 0;
    std::vector<int> saved(outputPaths(commandLine).size());
    std::vector<ManifestLine> manifest;
    std::string noManifest;
    Progress progress = startProgress(commandLine.quiet ? 0 : commandLine.count);
    flushEachSaveNow(!many);
    for (int index = 0; index < std::max(commandLine.count, 1); ++index)
    {
        const PieceRun piece = pieceRun(commandLine, firstSeed, index);
        outputFile = newOutputMidiFile(); // releases the piece before
        outputSequence.clear();
        const ComposedPiece composed = composePiece(model, piece, commandLine, score, outputSequence);
        PieceContent content{outputFile, outputSequence, score, audio, composed.label, noManifest};
        const int savedNow = saveFiles(content, piece.outputs, !many && !commandLine.quiet, console);
        for (int kind = 0; kind < savedNow; ++kind)
            ++saved[static_cast<std::size_t>(kind)];
        if (many && savedNow > 0)
        {
            ManifestLine line{piece.outputs[0].typed, piece.seed, std::string(composed.key->name), composed.tempo,
                              commandLine.beats, {}};
            for (std::size_t k = 1; k < static_cast<std::size_t>(savedNow); ++k)
                line.others.push_back(piece.outputs[k].typed);
            manifest.push_back(std::move(line));
        }
        tellProgress(progress, index + 1);
    }
    endProgress(progress);
    if (many)
    {
        const std::string text = manifestText(manifest);
        PieceContent content{outputFile, outputSequence, score, audio, {}, text};
        if (saveFiles(content, runOutputPaths(commandLine), false, console) == 0)
            saved.push_back(0); // one kind short: not all saved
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
    const std::optional<Template> model = learnTemplate(console);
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
    const std::vector<int> saved =
        composeAndSavePieces(*model, commandLine, firstSeed, score, audio, outputFile, outputSequence, console);
    const bool many = commandLine.count > 0;
    bool allSaved = std::ranges::all_of(saved, [&](int n) { return n == std::max(commandLine.count, 1); });
    if (many)
    {
        allSaved = flushPieces(commandLine, console) && allSaved;
        if (!commandLine.quiet)
            tellFilesSaved(commandLine, saved, console);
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
                         commandLine.request == CommandLine::Request::version;
    std::FILE* console = informs ? stdout : consoleFor(anyOnStandardOutput(outputPaths(commandLine)));
    checkConsoleAtExit(console);
    reportOutOfMemoryOn(console);
    lockWaitConsole = console;
    announceLockWaitsWith(tellLockWait);
    try
    {
        return run(commandLine, console);
    }
    catch (const std::bad_alloc&) // thrown by the Qt library, which checks its own allocations
    {
        endForLackOfMemory();
    }
}
