/*
 * Turns a learned Template into notation text, then reads that text into the score and matches the
 * template against it. Each segment of the template becomes a segment line with its index, token,
 * dynamic and symbol. One pedal or note line follows for each pattern entry, with times rounded to
 * sixteenths.
 */
#include <QStringList>

#include "ChordRecognition.h"
#include "Template.h"
#include "ScoreFile.h"

namespace
{
// Written values in sixteenths: a performance's own timing is not written.
constexpr int writtenStep = quarterTicks / 4;

int written(double ticks)
{
    // Rounds half up to the nearest step: if a step is 240 ticks, 350 ticks gives 1.46 + 0.5,
    // truncated to 1 step, so 240.
    return static_cast<int>(ticks / writtenStep + 0.5) * writtenStep;
}

QString noteName(int note)
{
    static const char* const names[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    // Note 61 gives names[1] "C#" and octave 61 / 12 − 1 = 4, so "C#4".
    return QString::fromLatin1(names[note % 12]) + QString::number(note / 12 - 1);
}

// The dynamic of a segment's mean velocity.
const char* dynamicOf(const Pattern& pattern)
{
    int sum = 0;
    int notes = 0;
    for (const PatternNote& n : pattern)
        if (n.note != pedalMarker)
        {
            sum += n.velocity;
            ++notes;
        }
    // Pedal entries carry no loudness and are left out; a pattern with nothing else counts as 64,
    // "mf". A mean of 50 falls in [48, 58): "mp".
    const int mean = notes == 0 ? 64 : sum / notes;
    return mean < 36 ? "pp" : mean < 48 ? "p" : mean < 58 ? "mp" : mean < 68 ? "mf" : mean < 84 ? "f" : "ff";
}
}

QByteArray learnedNotationText(const Template& model)
{
    QString text = QStringLiteral("palimoranotation 1\n");
    const std::vector<TemplateSegment> segments = templateSegments(model);
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const Pattern& pattern = model.patterns.constFind(segments[i].token)->at(segments[i].pattern);
        text += QStringLiteral("segment %1 %2 %3 %4\n")
                    .arg(i)
                    .arg(segments[i].token, QLatin1String(dynamicOf(pattern)), symbolOfToken(segments[i].token));
        for (const PatternNote& n : pattern)
        {
            // Rounding can reach the segment's end, so the clamp keeps every start inside it, and
            // a length never drops below one step.
            const int start = std::min(written(n.offset), segmentTicks - writtenStep);
            if (n.note == pedalMarker)
                text += QStringLiteral("pedal %1 %2\n").arg(start).arg(n.velocity);
            else
                text += QStringLiteral("note %1 %2 %3 1 %4\n")
                            .arg(start)
                            .arg(std::max(written(n.length), writtenStep))
                            .arg(n.note >= 60 ? 1 : 2)
                            .arg(noteName(n.note));
        }
    }
    return text.toLatin1();
}

bool loadLearnedScoreNotation(ScoreRecording& score, const Template& model, QString& error)
{
    // The && runs matchTemplate only when the text was read.
    return readTemplateNotation(learnedNotationText(model), score.notation, error) && matchTemplate(score, model, error);
}
