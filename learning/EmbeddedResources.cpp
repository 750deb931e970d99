#include "EmbeddedResources.h"

#include <QFile>

QStringList ChordTokens;

namespace
{
QByteArray readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) // a build that lost its resources
        return {};
    return file.readAll();
}

const QString performancePath = QStringLiteral(":/palimora.mid");
const QString chordTextPath = QStringLiteral(":/palimoradata");
}

bool templateReadable(const QByteArray& performance, const QByteArray& chordText)
{
    if (performance.isEmpty() || chordText.isEmpty())
        return false;
    juce::MemoryInputStream stream(performance.constData(), static_cast<size_t>(performance.size()), false);
    juce::MidiFile file;
    if (!file.readFrom(stream) || file.getNumTracks() < 1)
        return false;
    const QStringList tokens = chordTokensFromText(chordText);
    return !(tokens.size() == 1 && tokens.front().isEmpty());
}

bool embeddedTemplateReadable()
{
    return templateReadable(readResource(performancePath), readResource(chordTextPath));
}

void loadTemplatePerformance(juce::MidiFile& templateFile)
{
    const QByteArray bytes = readResource(performancePath);
    juce::MemoryInputStream stream(bytes.constData(), static_cast<size_t>(bytes.size()), false);
    templateFile.readFrom(stream);
}

void loadChordTokens()
{
    ChordTokens = chordTokensFromText(readResource(chordTextPath));
}

QStringList chordTokensFromText(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\0');
    const QString tokens = QString::fromLatin1(text.constData(), end < 0 ? text.size() : end);
    return tokens.trimmed().simplified().split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
}
