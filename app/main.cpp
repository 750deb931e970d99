// palimora outfile.mid [Nbeats] [randomSeed]
//
// Composes a piano piece of 2 * Nbeats two-beat segments by walking the chord
// chain learned from the template performance, and saves it as a Standard
// MIDI File. The seed, the length and the embedded template fix the file byte
// for byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "ChordWalk.h"
#include "CommandLine.h"
#include "ConsoleStreams.h"
#include "EmbeddedResources.h"
#include "OutOfMemory.h"
#include "OutputFile.h"
#include "PatternLibrary.h"
#include "PatternRendering.h"
#include "RandomSource.h"
#include "SuccessorTable.h"

namespace
{
int run(int argc, char* argv[], std::FILE* console)
{
    const std::uint32_t timeStampSeed = RandomSource::timeStampSeed();
    RandomSource::seed(timeStampSeed);
    std::int32_t beats = 100;

    std::fprintf(console, "Palimora Software - composes piano music from a learned performance.\n");
    std::fprintf(console, "Generated MIDI files are not restricted by copyright.\n\n");
    if (argc < 2)
    {
        std::fprintf(console, "usage: palimora outfile.mid [Nbeats] [randomSeed]\n");
        return -1;
    }
    const char* outputPath = argv[1];
    if (argc >= 3)
        beats = parseDecimalInteger(argv[2]);
    if (beats > maxBeats)
    {
        std::fprintf(console, "Error: Nbeats must be at most %d!\n", maxBeats);
        return -1;
    }
    const bool seedGiven = argc >= 4;
    if (seedGiven)
        RandomSource::seed(static_cast<std::uint32_t>(parseDecimalInteger(argv[3])));
    transposition = RandomSource::draw(12) - 4;

    juce::MidiFile templateFile;
    if (!loadTemplatePerformance(templateFile) || !loadChordTokens())
    {
        std::fprintf(console, "Error: the built-in template cannot be read!\n");
        return -1;
    }
    const juce::MidiMessageSequence templateTrack = prepareTemplateTrack(std::move(templateFile));
    learnPatterns(templateTrack);
    buildSuccessorTable();

    juce::MidiFile outputFile = newOutputMidiFile();
    juce::MidiMessageSequence outputSequence;
    walkChords(beats, outputSequence);

    if (!saveOutputFile(outputFile, outputSequence, outputPath))
    {
        std::fprintf(console, "Error: cannot write %s!\n", outputPath);
        return -1;
    }
    std::fprintf(console, "File saved: %s\n", outputPath);
    if (!seedGiven)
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
    std::FILE* console = consoleFor(argc >= 2 ? argv[1] : nullptr);
    checkConsoleAtExit(console);
    reportOutOfMemoryOn(console);
    try
    {
        return run(argc, argv, console);
    }
    catch (const std::bad_alloc&) // thrown by the Qt library, which checks its own allocations
    {
        endForLackOfMemory();
    }
}
