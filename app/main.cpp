// palimora [OPTION]... outfile.mid [Nbeats] [randomSeed]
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
#include <utility>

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

namespace
{
int run(const CommandLine& commandLine, std::FILE* console)
{
    const std::uint32_t timeStampSeed = RandomSource::timeStampSeed();
    RandomSource::seed(timeStampSeed);

    if (commandLine.request == CommandLine::Request::version)
    {
        std::fprintf(console, "palimora %s\n", PALIMORA_VERSION);
        return 0;
    }
    std::fprintf(console, "Palimora Software - composes piano music from a learned performance.\n");
    std::fprintf(console, "Generated MIDI files are not restricted by copyright.\n\n");
    switch (commandLine.request)
    {
    case CommandLine::Request::help:
        std::fprintf(console, "%s\n%s", usageLine, optionsHelp);
        return 0;
    case CommandLine::Request::usage:
        std::fputs(commandLine.anyArgument ? usageLine : plainUsageLine, console);
        return -1;
    case CommandLine::Request::badOption:
        std::fprintf(console, "%s\n%s", commandLine.error.c_str(), usageLine);
        return -1;
    default:
        break;
    }
    const char* outputPath = commandLine.outputPath;
    const std::int32_t longest = commandLine.ending ? maxEndingBeats : maxBeats;
    if (commandLine.beats > longest)
    {
        std::fprintf(console, "Error: Nbeats must be at most %d!\n", longest);
        return -1;
    }
    for (const char* path : {commandLine.savePath, commandLine.scorePath})
        if (path && namesADirectory(path)) // refused before the piece is composed
        {
            std::fprintf(console, "Error: cannot write %s!\n", path == commandLine.savePath ? outputPath : path);
            return -1;
        }
    if (commandLine.seed)
        RandomSource::seed(*commandLine.seed);
    transposition = RandomSource::draw(12) - 4;
    if (commandLine.transposition)
        transposition = *commandLine.transposition;

    juce::MidiFile templateFile;
    if (!loadTemplatePerformance(templateFile) || !loadChordTokens())
    {
        std::fprintf(console, "Error: the built-in template cannot be read!\n");
        return -1;
    }
    const juce::MidiMessageSequence templateTrack = prepareTemplateTrack(std::move(templateFile));
    learnPatterns(templateTrack);
    buildSuccessorTable();

    WalkOptions form;
    form.opening = commandLine.opening;
    form.ending = commandLine.ending;
    form.tempo = commandLine.tempo;
    std::optional<ScoreRecording> score; // only when asked for: the notation is read for it alone
    if (commandLine.scorePath)
    {
        QString error;
        if (!loadScoreNotation(score.emplace(), error))
        {
            std::fprintf(console, "Error: the built-in notation cannot be read: %s!\n", qPrintable(error));
            return -1;
        }
        describePiece(*score, commandLine.typed, outputPath, transposition);
        followWalk(*score, form);
    }

    juce::MidiFile outputFile = newOutputMidiFile();
    juce::MidiMessageSequence outputSequence;
    walkChords(commandLine.beats, outputSequence, form);
    if (score)
        recordTempoAndEnding(*score, outputSequence, form.ending);

    if (!saveOutputFile(outputFile, outputSequence, commandLine.savePath))
    {
        std::fprintf(console, "Error: cannot write %s!\n", outputPath);
        return -1;
    }
    std::fprintf(console, "File saved: %s\n", outputPath);
    // The score comes second: when it cannot be saved, the MIDI file stays.
    if (score && !saveScoreFile(*score, commandLine.scorePath))
    {
        std::fprintf(console, "Error: cannot write %s!\n", commandLine.scorePath);
        return -1;
    }
    if (score)
        std::fprintf(console, "File saved: %s\n", commandLine.scorePath);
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
