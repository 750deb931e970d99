/*
 * Reads compiled-in resources and turns their bytes into a MIDI performance or into chord tokens;
 * a lost resource comes back empty, and both readers take that as nothing to load.
 */
#include "EmbeddedResources.h"

#include <QFile>

QByteArray embeddedResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) // a build that lost its resources
        return {};
    return file.readAll();
}

bool loadTemplatePerformance(const QByteArray& bytes, juce::MidiFile& file)
{
    if (bytes.isEmpty())
        return false;
    juce::MemoryInputStream stream(bytes.constData(), static_cast<size_t>(bytes.size()), false);
    return file.readFrom(stream) && file.getNumTracks() > 0;
}

bool hasChordTokens(const ChordTokens& tokens)
{
    // Splitting an empty text keeps one empty part, so a single empty token is how loadChordTokens
    // reports a text with no chord.
    return !(tokens.size() == 1 && tokens.front().isEmpty());
}

ChordTokens loadChordTokens(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\0');
    const QString tokens = QString::fromLatin1(text.constData(), end < 0 ? text.size() : end);
    return tokens.trimmed().simplified().split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
}
