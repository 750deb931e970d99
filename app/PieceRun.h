// One piece of a run: its seed (pieceSeed, for --count), the paths of its
// files, the command line that makes it alone, and the piece composed from
// the learned template into a sequence, with what its files say about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "AudioEncoding.h"
#include "CommandLine.h"
#include "MajorKeys.h"
#include "OutputPaths.h"
#include "ScoreFile.h"
#include "Template.h"

// One piece of a run: its seed, where its files go and the command line
// that makes it alone, which its files carry.
struct PieceRun
{
    std::uint32_t seed;
    std::vector<OutputPath> outputs; // the MIDI file first, then the score and the audio if any
    std::vector<std::string> line;   // the single run's command line, the program by its name alone
};

// Piece `index` of the run (0 with one piece) whose first seed is `firstSeed`.
PieceRun pieceRun(const CommandLine& commandLine, std::uint32_t firstSeed, int index);

// What the walk made of a piece, for the manifest, and what its audio file
// says about it.
struct ComposedPiece
{
    const MajorKey* key;
    int tempo;
    AudioLabel label;
};

// Composes the piece into `outputSequence` (labelled when an option chose
// what it plays) and, with a score, records it there.
ComposedPiece composePiece(const Template& model, const PieceRun& piece, const CommandLine& commandLine,
                           std::optional<ScoreRecording>& score, juce::MidiMessageSequence& outputSequence);
