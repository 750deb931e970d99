// The resources compiled into the program: the template performance
// (":/palimora.mid") and the chord text (":/palimoradata"), whose token i
// labels the performance's segment i (ticks 1920 * i up to 1920 * i + 1920),
// and how either kind of bytes is read, whichever template they belong to.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <juce_audio_basics/juce_audio_basics.h>

// The chord tokens of a chord text, in text order.
using ChordTokens = QStringList;

// The compiled-in resource at `path` (":/..."); empty when the build lost it.
QByteArray embeddedResource(const QString& path);

inline const QString embeddedPerformancePath = QStringLiteral(":/palimora.mid");
inline const QString embeddedChordTextPath = QStringLiteral(":/palimoradata");
inline const QString embeddedNotationPath = QStringLiteral(":/palimoranotation");

// Reads a performance's bytes into `file`; false when they are empty or not
// a Standard MIDI File with at least one track.
bool loadTemplatePerformance(const QByteArray& bytes, juce::MidiFile& file);

// The tokens of a chord text: its bytes up to the first NUL read as Latin-1,
// split at runs of white space. A text without any token gives one empty token.
ChordTokens loadChordTokens(const QByteArray& text);

// Whether `tokens`, as loadChordTokens gives them, hold any chord at all: the
// walk needs one to start from.
bool hasChordTokens(const ChordTokens& tokens);
