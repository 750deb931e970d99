// The template's notation: for each template segment, what the score it was
// arranged from says about its events (written start and length, staff and
// voice, spelled name), its chord symbols and its dynamic. Read from the
// resource ":/palimoranotation" only when a score is asked for.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "Spelling.h"

// A chord symbol and where it starts inside its segment.
struct TimedChord
{
    int tick = 0;
    ChordSymbol chord;
};

// One learnable event of a template segment, in the template track's order:
// the k-th event of a segment describes the k-th PatternNote learned from it.
struct NotationEvent
{
    enum Kind { Note, Pedal };
    Kind kind = Note;
    int start = 0;       // written ticks from the segment start
    int length = 0;      // written length (notes); may pass the segment end
    int staff = 1;       // 1 right hand (upper staff), 2 left hand
    int voice = 1;       // 1 upper, 2 lower voice of the staff
    SpelledPitch pitch;  // notes
    int value = 0;       // pedal: controller value
};

struct NotationSegment
{
    QString token;
    QString dynamic;     // pp p mp mf f (ppp and ff, fff too)
    QList<TimedChord> chords;
    QList<NotationEvent> events;
};

struct TemplateNotation
{
    QList<NotationSegment> segments;  // template segment i at index i
};

// Reads a notation resource. On failure returns false and leaves in `error`
// the line number and what is wrong with it; `notation` is then unspecified.
bool readTemplateNotation(const QByteArray& bytes, TemplateNotation& notation, QString& error);

// Reads the notation resource at `path` (the embedded template's is
// ":/palimoranotation"); false, with the reason in `error`, when it cannot be
// opened or read.
bool loadTemplateNotation(TemplateNotation& notation, const QString& path, QString& error);
