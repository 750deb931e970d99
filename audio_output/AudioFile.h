// The run's audio stage, built as the module palimora-audio.so that the
// program loads only when --audio is given (AudioModule.h): one entry point
// hands out its two steps. The SoundFont and the audio file's name are
// checked before the piece is composed; then the piece's events, as the saved
// MIDI file holds them, are played on the SoundFont's piano once, kept aside and levelled (AudioLevel.h), and the
// content of a file is its frames at the piece's gain, encoded block by block
// while it is saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "AudioEncoding.h"
#include "FileContent.h"
#include "PieceEvents.h"

struct AudioRecording; // the format, the SoundFont and the piano that holds its samples

// Told, when given, how far the audio is made: `done` of about `total`
// frames of the step named by `step` ("Rendering" the piece, then "Encoding"
// the file as it is saved).
struct AudioProgress
{
    void (*tell)(void* context, const char* step, std::int64_t done, std::int64_t total) = nullptr;
    void* context = nullptr;
};

struct AudioStage
{
    // Fills `audio` for the file at `audioPath` and loads the SoundFont (null:
    // the system's default), or returns false with the console line (without
    // its "Error: " and "!") in `error`: a name without a known extension, a
    // SoundFont missing, unreadable, that FluidSynth cannot load or that has
    // no piano (bank 0, preset 0).
    bool (*prepare)(std::shared_ptr<AudioRecording>& audio, const char* audioPath, const char* soundFont,
                    std::string& error);
    // The audio file of the piece whose events are `events` (the run's MIDI
    // file's, as saved), rendered now and carrying `label`, telling
    // `progress` while it renders and while the file is written (the
    // context must outlive the save); nothing, with the reason in
    // `reason`, when a WAV file would pass its 4 GiB (found before
    // rendering), FluidSynth cannot play it, its frames cannot be kept in the
    // temporary folder (the reason names the folder, and TMPDIR when it is
    // set) or the SoundFont gives it no sound that can be measured. The
    // events may be released on return.
    std::optional<FileContent> (*content)(AudioRecording& audio, const PieceEvents& events,
                                          const AudioLabel& label, const AudioProgress& progress,
                                          std::string& reason);
};

inline constexpr const char* audioModuleName = "palimora-audio.so";
inline constexpr const char* audioStageEntry = "palimoraAudioStage";

extern "C" const AudioStage* palimoraAudioStage();
