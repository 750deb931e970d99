// Saving the files of a piece, one writer for each kind of output
// (OutputKinds.h): the content made and saved by the rules of FileSaving.h,
// each failure named on the console; and what --count says of many files.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "AudioModule.h"
#include "CommandLine.h"
#include "OutputPaths.h"
#include "ScoreFile.h"

// An error line on the console and, when there is one, the system's reason
// on standard error.
void tellError(std::FILE* console, const std::string& error, const std::string& reason);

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

// How many of `outputs` were saved, in order, up to the first that could not
// be: the MIDI file first, so that when the score or the audio cannot be
// saved the piece stays. Each failure is named, and its errno put in
// `failure` (0 when all were saved). `anyFileStands` is set when a file
// stands at its path, also one whose folder could not be synced.
int saveFiles(PieceContent& content, const std::vector<OutputPath>& outputs, bool tellSaved, std::FILE* console,
              bool& anyFileStands, int& failure);

// Many pieces are saved without flushing their folders each time; one flush
// of every file system they went to at the end makes their names lasting
// before the run says they are saved.
bool flushPieces(std::FILE* console);

// With --count, one line for each kind of file instead of a line for each:
// `saved[k]` files of kind k of the piece's outputs.
void tellFilesSaved(const CommandLine& commandLine, const std::vector<int>& saved, std::FILE* console);
