// What a run played, as its score needs it: the template segment of each
// output segment, the key, tempo, an ending's pedal lift, rehearsal marks,
// the phrases and their loudness, the title and the command line.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "MusicalClock.h"

// A phrase as played: its first measure, its number of measures, and the
// mean velocity of its notes; 0 where the template's own dynamics were kept.
struct ScorePhrase
{
    qsizetype firstMeasure = 0;
    qsizetype measures = 0;
    int velocity = 0;
    bool operator==(const ScorePhrase&) const = default;
};

// What the run played, as the score needs it.
struct ScorePiece
{
    int transposition = 0;          // semitones, -4..+7
    bool flatKey = false;           // +6 written as G flat major rather than F sharp
    int tempo = 500000;             // microseconds per quarter note at tick 0
    QList<TempoChange> tempoChanges;  // later changes, in tick order
    // For output segment k (ticks 1920 k up to 1920 k + 1920): the template
    // segment whose Pattern was played, or -1 for a silent segment.
    QList<int> segments;
    // Tick of an ending's closing pedal lift, -1 if none. The pedal bracket
    // ends there (at the last bar line at the latest), and the notes that
    // sound up to the piece's end stand under a fermata.
    qint64 finalPedalLift = -1;
    // Measure -> the rehearsal mark over it: the letter of a song form's
    // section that begins there.
    QMap<qsizetype, QString> rehearsals;
    // The phrases, in order: systems begin at their starts, each staff's
    // clef is chosen for a phrase, and a dynamic mark stands at most once a
    // phrase. Empty: phrases of four bars from the first at the template's
    // own dynamics.
    QList<ScorePhrase> phrases;
    QString title;
    QStringList command;            // the command line as typed, program first
};

// The notice every piece carries.
inline constexpr const char* scoreNotice = "Generated MIDI files are not restricted by copyright.";
