#include "Ending.h"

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

void playClosing(Chain& chain, const std::vector<TemplateSegment>& closing, int pieceEnd,
                 juce::MidiMessageSequence& sequence, WalkReport& report)
{
    report.tempoChanges = slowDown(sequence, pieceEnd - 2 * segmentTicks, report.tempo);
    const int lift = pieceEnd + ringTicks(report.tempoChanges.back().microsecondsPerQuarter);
    int start = pieceEnd - static_cast<int>(closing.size()) * segmentTicks;
    for (std::size_t i = 0; i < closing.size(); ++i, start += segmentTicks)
    {
        const Pattern& pattern = chain.model.patterns.constFind(closing[i].token)->at(closing[i].pattern);
        if (i + 1 < closing.size())
            playPatternEvents(start, sequence, pattern, chain.random, chain.transposition);
        else
            playPatternEvents(start, sequence, pattern, chain.random, chain.transposition, segmentTicks - eighthTicks,
                              lift - start);
        report.segments.push_back({numberOf(chain, closing[i].token), closing[i].pattern});
    }
    liftPedal(sequence, lift);
    report.finalPedalLift = lift;
}
