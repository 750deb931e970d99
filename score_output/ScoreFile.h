// The run's score stage: the template's notation read and checked against
// the learned Patterns, the walk's report taken in, and the score saved by
// the same rules as the MIDI file (FileSaving.h), streamed.
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

#include "ScoreWriter.h"
#include "Template.h"
#include "WalkReport.h"

struct ScoreRecording
{
    TemplateNotation notation;
    ScorePiece piece;
    std::unordered_map<QString, std::vector<int>> templateSegment; // token -> template segment of each of its Patterns
};

// Reads the notation of `model` and checks it against what was learned (one
// notation segment per template segment, its token, and as many events as
// that segment's Pattern). False, with the reason in `error`, when it has
// none, cannot be read or does not fit.
bool loadScoreNotation(ScoreRecording& score, const Template& model, QString& error);

// The check of loadScoreNotation on `score.notation`, which also maps each
// token's Patterns to their template segments for recordWalk.
bool matchTemplate(ScoreRecording& score, const Template& model, QString& error);

// How the piece was made: the command line as typed (program first), the
// transposition in semitones, and whether +6 is written as G flat major.
void describePiece(ScoreRecording& score, const std::vector<std::string>& command, int semitones, bool flatKey);

// Takes from the walk's report what the score shows: the template segment
// each segment played, the tempo, an ending's tempo changes and pedal lift,
// and a rehearsal mark with its letter over each song-form phrase's first bar.
void recordWalk(ScoreRecording& score, const WalkReport& walk);

// Writes the score at `path` (its bytes used as typed), compressed (.mxl)
// when its name ends in ".mxl"; false when it cannot be saved, the path
// then left as it was, with errno telling why, or `reason` when making the
// compressed form failed (empty otherwise).
bool saveScoreFile(const ScoreRecording& score, const char* path, std::string& reason);
