// Which SoundFont plays the piece: the one --soundfont names, or the
// system's default General MIDI SoundFont, checked before anything is
// composed so that a run never composes a piece it cannot sound.
#pragma once

#include <string>

// Debian's default General MIDI SoundFont and the package that puts it there.
inline constexpr const char* defaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
inline constexpr const char* defaultSoundFontPackage = "fluid-soundfont-gm";

// Whether `path` (null: `fallback`, the default) names a readable SoundFont
// file, as far as its first bytes tell (a RIFF file of form "sfbk"). Empty
// when it does; otherwise the console line that says why, without "Error: "
// and the "!" (a missing default names the package to install).
std::string soundFontProblem(const char* path, const char* fallback = defaultSoundFont);
