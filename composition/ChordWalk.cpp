#include "ChordWalk.h"

#include "EmbeddedResources.h"
#include "PatternLibrary.h"
#include "PatternRendering.h"
#include "RandomSource.h"
#include "SuccessorTable.h"

namespace
{
// Where the walk goes when a key has no successors.
const QString fallbackKey = QStringLiteral("C");

const QStringList& successorsOf(const QString& key)
{
    static const QStringList none;
    const auto found = SuccessorTable.constFind(key);
    return found == SuccessorTable.constEnd() ? none : *found;
}

const QString& randomChordToken()
{
    return ChordTokens.at(RandomSource::draw(static_cast<int>(ChordTokens.size())));
}
}

int tempoOfIndex(int index)
{
    return static_cast<int>((index * 200000.0) / 9.0 + 450000.0); // truncated, not rounded
}

void walkChords(std::int32_t beats, juce::MidiMessageSequence& sequence)
{
    sequence.addEvent(juce::MidiMessage::tempoMetaEvent(tempoOfIndex(RandomSource::draw(10))), 0.0);

    QString older = randomChordToken();
    QString newer = randomChordToken();

    // 2 * beats in 32 bits: a count that does not fit wraps to no segments.
    const auto segments = static_cast<std::int32_t>(static_cast<std::uint32_t>(beats) * 2u);
    int segmentStart = 0;
    for (std::int32_t k = 0; k < segments; ++k, segmentStart += segmentTicks)
    {
        const QString pairKey = older + QLatin1Char(' ') + newer;
        const QStringList* successors = &successorsOf(pairKey);
        if (successors->isEmpty())
            successors = &successorsOf(newer);
        if (RandomSource::draw(10) < 5)
            successors = &successorsOf(newer);
        if (successors->isEmpty())
            successors = &successorsOf(fallbackKey);
        const QString next = successors->at(RandomSource::draw(static_cast<int>(successors->size())));

        playPattern(segmentStart, sequence, older);
        older = newer;
        newer = next;
    }
}
