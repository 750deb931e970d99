// The score of a composed piece: MusicXML 4.0 (score-partwise, piano on two
// staves), written to a device measure by measure as it is made, so that a
// score of any length takes the memory of one measure, besides the copies of
// recurring measures, layouts and markings it keeps (see writeScore).
#pragma once

#include <cstddef>
#include <memory>

#include <QIODevice>

#include "ScorePiece.h"
#include "TemplateNotation.h"

// Writes the score of `piece` to `device` (open for writing). Two output
// segments make one 4/4 measure; a played segment's notes are the template
// segment's written notes, cut at the segment's end as the MIDI renderer
// cuts them. Template segments that `notation` does not hold are written
// as silent. False when the device reports a write error.
//
// Measures, their layouts and markings recur, and are made once and copied
// after: `copies` bytes of measures are kept, an eighth as many of layouts,
// as many of their voices and as many of markings; 0 writes everything anew,
// byte for byte the same.
inline constexpr std::size_t defaultScoreCopies = std::size_t(32) << 20;

// The same score written a measure at a time, for a reader that takes its
// bytes as it needs them: `next` writes the next measure (the header before
// the first, the end after the last) and is false once the score is written
// or a write failed, which `failed` tells.
class ScoreWriting
{
public:
    ScoreWriting(QIODevice& device, const ScorePiece& piece, const TemplateNotation& notation,
                 std::size_t copies = defaultScoreCopies);
    ~ScoreWriting();
    ScoreWriting(const ScoreWriting&) = delete;
    ScoreWriting& operator=(const ScoreWriting&) = delete;

    bool next();
    bool failed() const;

private:
    std::unique_ptr<class ScoreStream> stream;
};

bool writeScore(QIODevice& device, const ScorePiece& piece, const TemplateNotation& notation,
                std::size_t copies = defaultScoreCopies);
