/*
 * Connects the template's notation, the walk's report and the file saving around one
 * ScoreRecording. loadScoreNotation reads the notation, and matchTemplate checks it segment by
 * segment while filling templateSegment. recordWalk later needs that map to turn each played
 * Pattern into its template segment, so matchTemplate must have succeeded before recordWalk runs.
 * Saving streams the score writer's output through a SinkDevice, either straight to the save's
 * sink or, for a compressed name, block by block into the archive.
 */
#include "ScoreFile.h"

#include <QFileInfo>

#include "CompressedScore.h"
#include "FileSaving.h"

namespace
{
// Hands what the score writer writes to a save's sink.
class SinkDevice : public QIODevice
{
public:
    // Opened unbuffered so that each write the score writer makes reaches the sink at once, with
    // nothing held back in the device.
    explicit SinkDevice(const ByteSink& to) : sink(to) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // A false from the sink becomes -1, so the device's write reports the failure.
        return sink(data, static_cast<std::size_t>(size)) ? size : -1;
    }

private:
    // Held by reference, so the sink must outlive the device. In saveScoreFile it does, since both
    // are locals of the same call.
    const ByteSink& sink;
};
}

bool loadScoreNotation(ScoreRecording& score, const Template& model, QString& error)
{
    if (model.notationPath.isEmpty())
    {
        error = QStringLiteral("the template has no notation");
        return false;
    }
    return loadTemplateNotation(score.notation, model.notationPath, error) && matchTemplate(score, model, error);
}

bool matchTemplate(ScoreRecording& score, const Template& model, QString& error)
{
    // Cleared first, so a failed check leaves no mapping from an earlier notation behind.
    score.templateSegment.clear();
    const std::vector<TemplateSegment> segments = templateSegments(model);
    if (static_cast<std::size_t>(score.notation.segments.size()) != segments.size())
    {
        error = QStringLiteral("%1 segments for the template's %2")
                    .arg(score.notation.segments.size())
                    .arg(segments.size());
        return false;
    }
    for (int i = 0; i < static_cast<int>(segments.size()); ++i)
    {
        const NotationSegment& written = score.notation.segments[i];
        const Pattern& pattern = model.patterns.constFind(segments[i].token)->at(segments[i].pattern);
        // A segment with the right token but a different number of events is refused too.
        if (written.token != segments[i].token || written.events.size() != pattern.size())
        {
            error = QStringLiteral("segment %1 is %2 with %3 events, the template's %4 with %5")
                        .arg(i)
                        .arg(written.token)
                        .arg(written.events.size())
                        .arg(segments[i].token)
                        .arg(pattern.size());
            return false;
        }
        score.templateSegment[segments[i].token].push_back(i); // Pattern k of a token is its k-th segment
    }
    return true;
}

void describePiece(ScoreRecording& score, const std::vector<std::string>& command, int semitones, bool flatKey)
{
    score.piece.transposition = semitones;
    score.piece.flatKey = flatKey;
    // The program by its name alone, so that the line reads the same wherever
    // it is installed.
    for (const std::string& word : command)
        score.piece.command << (score.piece.command.isEmpty() ? QFileInfo(QString::fromLocal8Bit(word)).fileName()
                                                               : QString::fromLocal8Bit(word));
}

void recordWalk(ScoreRecording& score, const WalkReport& walk)
{
    score.piece.tempo = walk.tempo;
    score.piece.tempoChanges = QList<TempoChange>(walk.tempoChanges.begin(), walk.tempoChanges.end());
    score.piece.finalPedalLift = walk.finalPedalLift;
    score.piece.segments.clear();
    score.piece.segments.reserve(static_cast<qsizetype>(walk.segments.size()));
    for (const PlayedSegment& played : walk.segments)
    {
        const auto found = score.templateSegment.find(walk.tokenOf(played));
        // A segment maps only when its Pattern index is within the token's list. Otherwise, as
        // with a negative pattern or an unknown token, it becomes -1, the silent segment.
        const bool known = played.pattern >= 0 && found != score.templateSegment.end() &&
                           static_cast<std::size_t>(played.pattern) < found->second.size();
        score.piece.segments.append(known ? found->second[played.pattern] : -1);
    }
    score.piece.rehearsals.clear();
    score.piece.phrases.clear();
    for (const Phrase& phrase : walk.phrases)
        score.piece.phrases.append({phrase.firstSegment / 2, (phrase.segments + 1) / 2, phrase.velocity});
    for (const Phrase& phrase : walk.phrases)
        if (phrase.letter != '\0')
            score.piece.rehearsals.insert(phrase.firstSegment / 2, QString(QLatin1Char(phrase.letter)));
}

bool saveScoreFile(const ScoreRecording& score, const char* path, std::string& reason)
{
    reason.clear();
    FileContent content;
    if (namesCompressedScore(path))
        content.fill = [&score, &reason](int fd) {
            // The writer's blocks go to the archive's deflating as it asks for them.
            const ByteSink* archive = nullptr;
            // The device is made before the archive hands over any sink, so it writes through this
            // pointer. Each call of next sets the pointer to the sink of that call.
            const ByteSink toArchive = [&archive](const void* data, std::size_t size) {
                return (*archive)(data, size);
            };
            SinkDevice device(toArchive);
            ScoreWriting writing(device, score.piece, score.notation);
            const ScoreBytes next = [&](const ByteSink& sink) {
                archive = &sink;
                return writing.next();
            };
            std::string error;
            // Either a packing error or a failed write by the score writer makes the save fail.
            // Only a packing error with a message sets `reason`.
            const bool packed = packCompressedScore(next, fd, error) && !writing.failed();
            if (!packed && !error.empty())
                reason = "cannot compress the score: " + error;
            return packed;
        };
    else
        content.write = [&score](const ByteSink& sink) {
            SinkDevice device(sink);
            return writeScore(device, score.piece, score.notation);
        };
    return saveFile(path, content);
}
