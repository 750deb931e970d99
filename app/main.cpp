// palimora [OPTION]... outfile.mid [Nbeats] [randomSeed] [OPTION]...
//
// Composes a piano piece of 2 * Nbeats two-beat segments by walking the chord
// chain learned from the template performance, and saves it as a Standard
// MIDI File. The arguments and the embedded template fix the file byte for
// byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "AudioFile.h"
#include "ChordWalk.h"
#include "CommandLine.h"
#include "ConsoleStreams.h"
#include "EmbeddedResources.h"
#include "Ending.h"
#include "FileSaving.h"
#include "OutOfMemory.h"
#include "OutputFile.h"
#include "PatternLibrary.h"
#include "PatternRendering.h"
#include "RandomSource.h"
#include "ScoreFile.h"
#include "SuccessorTable.h"

// The longest piece with an ending is worked out for the fastest tempo a
// piece can be given.
static_assert(microsecondsPerQuarter(fastestBeatsPerMinute) >= fastestTempo);

namespace
{
// Version, help, the usage line and a bad option end the run before anything
// is composed; the status to end with, or nothing when a piece is asked for.
// Every answer but the version's comes after the banner.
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

// What can be refused before the piece is composed: a length beyond the
// limit, a path that can only name a directory, and a score or audio file
// asked for at another output's path, which would replace a file just saved.
bool acceptPiece(const CommandLine& commandLine, std::FILE* console)
{
    const std::int32_t longest = commandLine.ending ? maxEndingBeats : maxBeats;
    if (commandLine.beats > longest)
    {
        std::fprintf(console, "Error: Nbeats must be at most %d!\n", longest);
        return false;
    }
    for (const char* path : {commandLine.savePath, commandLine.scorePath, commandLine.audioPath})
        if (path && namesADirectory(path))
        {
            std::fprintf(console, "Error: cannot write %s!\n", path == commandLine.savePath ? commandLine.outputPath : path);
            return false;
        }
    if (commandLine.scorePath && namesSameFile(commandLine.scoreSavePath, commandLine.savePath))
    {
        std::fprintf(console, "Error: --score names the MIDI file %s!\n", commandLine.outputPath);
        return false;
    }
    if (commandLine.audioPath && namesSameFile(commandLine.audioSavePath, commandLine.savePath))
    {
        std::fprintf(console, "Error: --audio names the MIDI file %s!\n", commandLine.outputPath);
        return false;
    }
    if (commandLine.audioPath && commandLine.scorePath &&
        namesSameFile(commandLine.audioSavePath, commandLine.scoreSavePath))
    {
        std::fprintf(console, "Error: --audio names the score %s!\n", commandLine.scorePath);
        return false;
    }
    return true;
}

bool learnTemplate(std::FILE* console)
{
    juce::MidiFile templateFile;
    if (!loadTemplatePerformance(templateFile) || !loadChordTokens())
    {
        std::fprintf(console, "Error: the built-in template cannot be read!\n");
        return false;
    }
    const juce::MidiMessageSequence templateTrack = prepareTemplateTrack(std::move(templateFile));
    learnPatterns(templateTrack);
    buildSuccessorTable();
    return true;
}

// The score's notation is read only when a score is asked for.
bool prepareScore(std::optional<ScoreRecording>& score, const CommandLine& commandLine, std::FILE* console)
{
    if (!commandLine.scorePath)
        return true;
    QString error;
    if (!loadScoreNotation(score.emplace(), error))
    {
        std::fprintf(console, "Error: the built-in notation cannot be read: %s!\n", qPrintable(error));
        return false;
    }
    describePiece(*score, commandLine.typed, commandLine.outputPath, transposition);
    return true;
}

// The audio file's format and SoundFont are checked before anything is composed.
bool prepareAudio(std::optional<AudioRecording>& audio, const CommandLine& commandLine, std::FILE* console)
{
    std::string error;
    if (prepareAudio(audio, commandLine.audioPath, commandLine.soundFont, error))
        return true;
    std::fprintf(console, "Error: %s!\n", error.c_str());
    return false;
}

// The MIDI file first: when the score or the audio cannot be saved, the piece stays.
bool saveFiles(juce::MidiFile& outputFile, juce::MidiMessageSequence&& outputSequence,
               const std::optional<ScoreRecording>& score, std::optional<AudioRecording>& audio,
               const CommandLine& commandLine, std::FILE* console)
{
    if (!saveOutputFile(outputFile, std::move(outputSequence), commandLine.savePath))
    {
        std::fprintf(console, "Error: cannot write %s!\n", commandLine.outputPath);
        return false;
    }
    if (!commandLine.quiet)
        std::fprintf(console, "File saved: %s\n", commandLine.outputPath);
    if (score && !saveScoreFile(*score, commandLine.scoreSavePath))
    {
        std::fprintf(console, "Error: cannot write %s!\n", commandLine.scorePath);
        return false;
    }
    if (score && !commandLine.quiet)
        std::fprintf(console, "File saved: %s\n", commandLine.scorePath);
    if (audio && !saveAudioFile(*audio, outputFile))
    {
        std::fprintf(console, "Error: cannot write %s!\n", commandLine.audioPath);
        return false;
    }
    if (audio && !commandLine.quiet)
        std::fprintf(console, "File saved: %s\n", commandLine.audioPath);
    return true;
}

int run(const CommandLine& commandLine, std::FILE* console)
{
    const std::uint32_t timeStampSeed = RandomSource::timeStampSeed();
    RandomSource::seed(timeStampSeed);
    if (const std::optional<int> status = answerRequest(commandLine, console))
        return *status;
    if (!acceptPiece(commandLine, console))
        return -1;
    if (commandLine.seed)
        RandomSource::seed(*commandLine.seed);
    transposition = RandomSource::draw(12) - 4; // drawn even when a key is asked for
    if (commandLine.transposition)
        transposition = *commandLine.transposition;

    if (!learnTemplate(console))
        return -1;

    std::optional<ScoreRecording> score;
    if (!prepareScore(score, commandLine, console))
        return -1;
    std::optional<AudioRecording> audio;
    if (!prepareAudio(audio, commandLine, console))
        return -1;
    WalkOptions walkOptions;
    walkOptions.opening = commandLine.opening;
    walkOptions.ending = commandLine.ending;
    walkOptions.tempo = commandLine.tempo;
    juce::MidiFile outputFile = newOutputMidiFile();
    juce::MidiMessageSequence outputSequence;
    const WalkReport walk = walkAndReport(commandLine.beats, outputSequence, walkOptions);
    if (score)
        recordWalk(*score, walk);

    if (!saveFiles(outputFile, std::move(outputSequence), score, audio, commandLine, console))
        return -1;
    if (!commandLine.seed)
        std::fprintf(console, "Seed: %d\n", static_cast<std::int32_t>(timeStampSeed)); // reads back as the same seed
    // Leaving through exit skips the destructors of this function's locals: the
    // system takes back a long piece's millions of events at once, faster than
    // releasing them one by one.
    std::exit(0);
}
}

int main(int argc, char* argv[])
{
    openClosedStandardStreams();
    const CommandLine commandLine = readCommandLine(argc, argv);
    // Help and version are asked for on standard output; the other messages
    // keep out of a piece written there.
    const bool informs = commandLine.request == CommandLine::Request::help ||
                         commandLine.request == CommandLine::Request::version;
    std::FILE* console = informs ? stdout : consoleFor(commandLine.savePath);
    for (const char* path : {commandLine.scoreSavePath, commandLine.audioSavePath}) // any output on standard output
        if (!informs && path && consoleFor(path) == stderr)
            console = stderr;
    checkConsoleAtExit(console);
    reportOutOfMemoryOn(console);
    try
    {
        return run(commandLine, console);
    }
    catch (const std::bad_alloc&) // thrown by the Qt library, which checks its own allocations
    {
        endForLackOfMemory();
    }
}
