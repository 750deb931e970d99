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

// Whether the program can learn from this pair of resources: both hold bytes,
// the performance reads as a Standard MIDI File with at least one track, and
// the chord text holds at least one token. Checked before anything is learned,
// since an empty chord text would leave the walk nothing to divide by.
bool templateReadable(const QByteArray& performance, const QByteArray& chordText);

// The same check on the two resources compiled into the program.
bool embeddedTemplateReadable();

// Reads the template performance into `templateFile`.
void loadTemplatePerformance(juce::MidiFile& templateFile);

// Replaces ChordTokens with the tokens of the chord text.
void loadChordTokens();

// The tokens of a chord text: its bytes up to the first NUL read as Latin-1,
// split at runs of white space. A text without any token gives one empty token.
QStringList chordTokensFromText(const QByteArray& text);
