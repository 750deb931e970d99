// palimora outfile.mid [Nbeats] [randomSeed]
//
// Composes a piano piece of 2 * Nbeats two-beat segments by walking the chord
// chain learned from the template performance, and saves it as a Standard
// MIDI File. The seed, the length and the embedded template fix the file byte
// for byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ChordWalk.h"
#include "CommandLine.h"
#include "EmbeddedResources.h"
#include "OutputFile.h"
#include "PatternLibrary.h"
#include "PatternRendering.h"
#include "RandomSource.h"
#include "SuccessorTable.h"

int main(int argc, char* argv[])
{
    const std::uint32_t timeStampSeed = RandomSource::timeStampSeed();
    RandomSource::seed(timeStampSeed);
    std::int32_t beats = 100;

    std::printf("Palimora Software - composes piano music from a learned performance.\n");
    std::printf("Generated MIDI files are not restricted by copyright.\n\n");
    if (argc < 2)
    {
        std::printf("usage: palimora outfile.mid [Nbeats] [randomSeed]\n");
        return -1;
    }
    const char* outputPath = argv[1];
    if (argc >= 3)
        beats = parseDecimalInteger(argv[2]);
    if (beats > maxBeats)
    {
        std::printf("Error: Nbeats must be at most %d!\n", maxBeats);
        return -1;
    }
    const bool seedGiven = argc >= 4;
    if (seedGiven)
        RandomSource::seed(static_cast<std::uint32_t>(parseDecimalInteger(argv[3])));
    transposition = RandomSource::draw(12) - 4;

    juce::MidiFile templateFile;
    loadTemplatePerformance(templateFile);
    const juce::MidiMessageSequence templateTrack = prepareTemplateTrack(std::move(templateFile));
    loadChordTokens();
    learnPatterns(templateTrack);
    buildSuccessorTable();

    juce::MidiFile outputFile = createOutputFile();
    juce::MidiMessageSequence outputSequence;
    walkChords(beats, outputSequence);

    if (!saveOutputFile(outputFile, outputSequence, outputPath))
    {
        std::printf("Error: cannot write %s!\n", outputPath);
        return -1;
    }
    std::printf("File saved: %s\n", outputPath);
    if (!seedGiven)
        std::printf("Seed: %d\n", static_cast<std::int32_t>(timeStampSeed)); // reads back as the same seed
    // Leaving through exit skips the destructors of this function's locals: the
    // system takes back a long piece's millions of events at once, faster than
    // releasing them one by one.
    std::exit(0);
}
