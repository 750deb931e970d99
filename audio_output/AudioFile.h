// The run's audio stage: the SoundFont and the audio file's name checked
// before the piece is composed, then the saved MIDI file played on the
// SoundFont's piano, levelled (AudioLevel.h) and saved by the same rules as
// the MIDI file (FileSaving.h), rendered and written block by block.
#pragma once

#include <optional>
#include <string>

#include <juce_audio_basics/juce_audio_basics.h>

#include "AudioFormat.h"
#include "PianoRendering.h"

struct AudioRecording
{
    AudioFormat format = AudioFormat::wav;
    std::string soundFont;
    Piano piano; // holds the SoundFont's samples for the pianos that play the pieces
};

// Nothing to do without --audio. Otherwise fills `audio` and loads the
// SoundFont (null: the system's default), or returns false with the console
// line (without its "Error: " and "!") in `error`: a name without a known
// extension, a SoundFont missing, unreadable or that FluidSynth cannot load.
bool prepareAudio(std::optional<AudioRecording>& audio, const char* audioPath, const char* soundFont,
                  std::string& error);

// Renders the piece that `midi` holds (the run's file, saved) and saves it
// at `path` ("/dev/stdout" for standard output); false when it cannot be
// rendered or saved, the path then left as it was.
bool saveAudioFile(const AudioRecording& audio, const juce::MidiFile& midi, const char* path);
