#include "Ending.h"

#include <QMap>

#include "EmbeddedResources.h"
#include "PatternLibrary.h"
#include "WalkChain.h"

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

int slowDown(juce::MidiMessageSequence& sequence, int barStart, int tempo)
{
    int slowed = tempo;
    for (int eighth = 0; eighth < 8; ++eighth)
    {
        slowed = slowedTempo(tempo, eighth);
        const double tick = barStart + eighth * eighthTicks;
        sequence.addEvent(juce::MidiMessage::tempoMetaEvent(slowed).withTimeStamp(tick), 0.0);
    }
    return slowed;
}

void liftPedal(juce::MidiMessageSequence& sequence, int tick)
{
    constexpr int channel = 1;
    sequence.addEvent(juce::MidiMessage::controllerEvent(channel, sustainPedal, 0).withTimeStamp(tick), 0.0);
}

void playClosing(const std::vector<TemplateSegment>& closing, int pieceEnd, int tempo,
                 juce::MidiMessageSequence& sequence, const WalkOptions& options)
{
    const int finalTempo = slowDown(sequence, pieceEnd - 2 * segmentTicks, tempo);
    const int lift = pieceEnd + ringTicks(finalTempo);
    int start = pieceEnd - static_cast<int>(closing.size()) * segmentTicks;
    for (std::size_t i = 0; i < closing.size(); ++i, start += segmentTicks)
    {
        const Pattern& pattern = PatternLibrary.constFind(closing[i].token)->at(closing[i].pattern);
        if (i + 1 < closing.size())
            playPatternEvents(start, sequence, pattern);
        else
            playPatternEvents(start, sequence, pattern, segmentTicks - eighthTicks, lift - start);
        tell(options, start, closing[i].token, closing[i].pattern);
    }
    liftPedal(sequence, lift);
}
