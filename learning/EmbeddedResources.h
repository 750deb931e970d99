// The two resources compiled into the program: the template performance
// (":/palimora.mid") and the chord text (":/palimoradata"), whose token i
// labels the template's segment i (ticks 1920 * i up to 1920 * i + 1920).
#pragma once

#include <QByteArray>
#include <QStringList>

#include <juce_audio_basics/juce_audio_basics.h>

// The chord tokens of the chord text, in text order; empty until
// loadChordTokens fills it, read-only afterwards.
extern QStringList ChordTokens;

// Reads the template performance (the resource at `path`, the default
// template's unless another style's is given) into `templateFile`. False when
// the resource cannot be read or is empty, or is not a Standard MIDI File with
// a track.
bool loadTemplatePerformance(juce::MidiFile& templateFile, const char* path = ":/palimora.mid");

// Replaces ChordTokens with the tokens of the chord text. False when the
// resource cannot be read or holds no token: the walk would have no chord to
// draw from.
bool loadChordTokens(const char* path = ":/palimoradata");

// Reads `bytes` into `file`; false when they are empty or not a Standard MIDI
// File with at least one track.
bool readTemplatePerformance(const QByteArray& bytes, juce::MidiFile& file);

// Whether `tokens`, as chordTokensFromText gives them, hold any chord at all.
bool hasChordTokens(const QStringList& tokens);

// The tokens of a chord text: its bytes up to the first NUL read as Latin-1,
// split at runs of white space. A text without any token gives one empty token.
QStringList chordTokensFromText(const QByteArray& text);
