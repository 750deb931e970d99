// The score of a composed piece: MusicXML 4.0 (score-partwise, piano on two
// staves), written to a device measure by measure as it is made, so that a
// score of any length takes the memory of one measure, besides the copies of
// recurring measures, notes and markings it keeps (see writeScore).
#pragma once

#include <cstddef>

#include <QIODevice>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "MusicalClock.h"
#include "TemplateNotation.h"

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
    QString title;
    QStringList command;            // the command line as typed, program first
};

// The notice every piece carries.
inline constexpr const char* scoreNotice = "Generated MIDI files are not restricted by copyright.";

// Writes the score of `piece` to `device` (open for writing). Two output
// segments make one 4/4 measure; a played segment's notes are the template
// segment's written notes, cut at the segment's end as the MIDI renderer
// cuts them. Template segments that `notation` does not hold are written
// as silent. False when the device reports a write error.
//
// Measures, notes and markings recur, and are written once and copied after:
// `copies` bytes of them are kept (measures take all of it, notes and
// markings an eighth more). At 100000 bars the default keeps all but an
// eighth of the measures from being laid out again; 0 writes everything
// anew, byte for byte the same.
inline constexpr std::size_t defaultScoreCopies = std::size_t(32) << 20;
bool writeScore(QIODevice& device, const ScorePiece& piece, const TemplateNotation& notation,
                std::size_t copies = defaultScoreCopies);
