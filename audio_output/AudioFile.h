// The run's audio stage, built as the module palimora-audio.so that the
// program loads only when --audio is given (AudioModule.h): one entry point
// hands out its two steps. The SoundFont and the audio file's name are
// checked before the piece is composed; then the saved MIDI file is played on
// the SoundFont's piano once, kept aside and levelled (AudioLevel.h), and the
// content of a file is its frames at the piece's gain, encoded block by block
// while it is saved.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "AudioEncoding.h"
#include "FileContent.h"

struct AudioRecording; // the format, the SoundFont and the piano that holds its samples

struct AudioStage
{
    // Fills `audio` for the file at `audioPath` and loads the SoundFont (null:
    // the system's default), or returns false with the console line (without
    // its "Error: " and "!") in `error`: a name without a known extension, a
    // SoundFont missing, unreadable or that FluidSynth cannot load.
    bool (*prepare)(std::shared_ptr<AudioRecording>& audio, const char* audioPath, const char* soundFont,
                    std::string& error);
    // The audio file of the piece that `midi` holds (the run's MIDI file as
    // saved), rendered now; nothing when FluidSynth cannot play it or its
    // frames cannot be kept. The bytes of `midi` may be released on return.
    // The file carries `label`.
    std::optional<FileContent> (*content)(AudioRecording& audio, std::span<const std::byte> midi,
                                          const AudioLabel& label);
};

inline constexpr const char* audioModuleName = "palimora-audio.so";
inline constexpr const char* audioStageEntry = "palimoraAudioStage";

extern "C" const AudioStage* palimoraAudioStage();
