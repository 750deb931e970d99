#include "EmbeddedResources.h"

#include <QFile>

QStringList ChordTokens;

namespace
{
QByteArray readResource(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly); // compiled in: always present
    return file.readAll();
}
}

void loadTemplatePerformance(juce::MidiFile& templateFile)
{
    const QByteArray bytes = readResource(QStringLiteral(":/palimora.mid"));
    juce::MemoryInputStream stream(bytes.constData(), static_cast<size_t>(bytes.size()), false);
    templateFile.readFrom(stream);
}

void loadChordTokens()
{
    ChordTokens = chordTokensFromText(readResource(QStringLiteral(":/palimoradata")));
}

QStringList chordTokensFromText(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\0');
    const QString tokens = QString::fromLatin1(text.constData(), end < 0 ? text.size() : end);
    return tokens.trimmed().simplified().split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
}
