// The run's audio as the program sees it: the audio stage (AudioFile.h)
// loaded from palimora-audio.so, beside the program or where it is installed,
// only when --audio is given, so that a run without it loads none of the
// audio libraries; and the audio file saved by the same rules as the MIDI
// file (FileSaving.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <juce_audio_basics/juce_audio_basics.h>

#include "AudioFile.h"

struct AudioRun
{
    const AudioStage* stage = nullptr;
    std::shared_ptr<AudioRecording> recording;
    bool showProgress = false; // how far each piece's audio is, on a terminal (AudioProgressLine.h)
};

// Nothing to do without --audio (null `audioPath`). Otherwise loads the stage
// and prepares the recording (AudioStage::prepare), or returns false with the
// console line (without its "Error: " and "!") in `error`, which names what
// is missing when the stage cannot be loaded (the module is looked for only
// beside the program's real path and in its installed folder; without /proc,
// which tells that path, it is not looked for). A module that cannot be
// loaded is tried again as long as `makeRoom` frees address space (returns
// true). (A thread the audio libraries cannot start for want of memory ends
// the run as an allocation that fails does: memory/.)
bool prepareAudio(std::optional<AudioRun>& audio, const char* audioPath, const char* soundFont, std::string& error,
                  bool (*makeRoom)());

// Renders the piece that `midi` holds (the run's file, saved: its events
// are played as they stand in memory, not read back) and saves it
// at `path` ("/dev/stdout" for standard output), carrying `label`; false when
// it cannot be rendered or saved, the path then left as it was, and `reason`
// saying why when the audio could not be made (empty when the save failed).
bool saveAudioFile(const AudioRun& audio, const juce::MidiFile& midi, const char* path, const AudioLabel& label,
                   std::string& reason);
