#include "ChordWalk.h"

#include <limits>

#include "EmbeddedResources.h"
#include "PatternLibrary.h"
#include "PatternRendering.h"
#include "RandomSource.h"
#include "SuccessorTable.h"

namespace
{
// Where the walk goes when a key has no successors.
const QString fallbackKey = QStringLiteral("C");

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

    // Counted in 64 bits, so that no negative length wraps into a positive
    // count; a count beyond 32 bits means no segments, as does one below 1.
    const std::int64_t wanted = 2 * std::int64_t{beats};
    const bool fits = wanted > 0 && wanted <= std::numeric_limits<std::int32_t>::max();
    const std::int32_t segments = fits ? static_cast<std::int32_t>(wanted) : 0;
    int segmentStart = 0;
    for (std::int32_t k = 0; k < segments; ++k, segmentStart += segmentTicks)
    {
        // An empty list, whether read or entered by the lookup, means the key
        // has no successors.
        QString key = older + QLatin1Char(' ') + newer;
        if (SuccessorTable[key].isEmpty())
            key = newer;
        if (RandomSource::draw(10) < 5)
            key = newer;
        if (SuccessorTable[key].isEmpty())
            key = fallbackKey;
        const QStringList successors = SuccessorTable[key];
        const QString next = successors.at(RandomSource::draw(static_cast<int>(successors.size())));

        playPattern(segmentStart, sequence, older);
        older = newer;
        newer = next;
    }
}
