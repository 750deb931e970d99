#include "Ending.h"

#include <QMap>

#include "EmbeddedResources.h"
#include "PatternLibrary.h"

std::vector<TemplateSegment> templateSegments()
{
    std::vector<TemplateSegment> segments;
    QMap<QString, int> seen; // labels met so far, per token
    for (const QString& token : ChordTokens)
    {
        const int pattern = seen[token]++;
        const auto patterns = PatternLibrary.constFind(token);
        if (patterns != PatternLibrary.cend() && pattern < patterns->size())
            segments.push_back({token, pattern});
    }
    return segments;
}

std::vector<TemplateSegment> lastTemplateSegments(int count)
{
    std::vector<TemplateSegment> segments = templateSegments();
    if (segments.size() > static_cast<std::size_t>(count))
        segments.erase(segments.begin(), segments.end() - count);
    return segments;
}

std::vector<TempoChange> slowDown(juce::MidiMessageSequence& sequence, int barStart, int tempo)
{
    std::vector<TempoChange> changes;
    for (int eighth = 0; eighth < 8; ++eighth)
    {
        const TempoChange change{barStart + eighth * eighthTicks, slowedTempo(tempo, eighth)};
        sequence.addEvent(juce::MidiMessage::tempoMetaEvent(change.microsecondsPerQuarter)
                              .withTimeStamp(static_cast<double>(change.tick)),
                          0.0);
        changes.push_back(change);
    }
    return changes;
}

void liftPedal(juce::MidiMessageSequence& sequence, int tick)
{
    constexpr int channel = 1;
    sequence.addEvent(juce::MidiMessage::controllerEvent(channel, sustainPedal, 0).withTimeStamp(tick), 0.0);
}
