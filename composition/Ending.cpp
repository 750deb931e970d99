/*
 * Plays a piece's ending in two steps: playClosing builds the last bar's ritardando, renders the
 * closing segments so they end at pieceEnd and records them in the report, and only then does
 * addClosing write the result into the sequence, so a caller can reshape the segments in between.
 */
#include "Ending.h"

std::vector<TempoChange> slowDown(int barStart, int tempo)
{
    std::vector<TempoChange> changes;
    for (int eighth = 0; eighth < 8; ++eighth)
        changes.push_back({barStart + eighth * eighthTicks, slowedTempo(tempo, eighth)});
    return changes;
}

PlayedClosing playClosing(Chain& chain, const std::vector<TemplateSegment>& closing, int pieceEnd,
                          WalkReport& report)
{
    PlayedClosing played;
    // The ritardando spans the last bar, two segments before pieceEnd: from tempo 500000 it runs
    // from 503906 at the first eighth to 750000 at the last.
    played.tempoChanges = slowDown(pieceEnd - 2 * segmentTicks, report.tempo);
    // At 750000, ringTicks gives (1440000000 + 375000) / 750000 = 1920 ticks of ringing after
    // pieceEnd.
    played.lift = pieceEnd + ringTicks(played.tempoChanges.back().microsecondsPerQuarter);
    int start = pieceEnd - static_cast<int>(closing.size()) * segmentTicks;
    for (std::size_t i = 0; i < closing.size(); ++i, start += segmentTicks)
    {
        // Requires the closing's token to have Patterns holding the recorded index.
        const Pattern& pattern = chain.model.patterns.constFind(closing[i].token)->at(closing[i].pattern);
        played.segments.push_back(i + 1 < closing.size()
                                      ? performPattern(start, pattern, chain.random, chain.transposition)
                                      : performPattern(start, pattern, chain.random, chain.transposition,
                                                       segmentTicks - eighthTicks, played.lift - start));
        report.segments.push_back({numberOf(chain, closing[i].token), closing[i].pattern});
    }
    report.tempoChanges = played.tempoChanges;
    report.finalPedalLift = played.lift;
    return played;
}

void addClosing(juce::MidiMessageSequence& sequence, const PlayedClosing& closing)
{
    for (const TempoChange& change : closing.tempoChanges)
        sequence.addEvent(juce::MidiMessage::tempoMetaEvent(change.microsecondsPerQuarter)
                              .withTimeStamp(static_cast<double>(change.tick)),
                          0.0);
    for (const PlayedEvents& segment : closing.segments)
        addPlayedEvents(sequence, segment);
    constexpr int channel = 1;
    // Controller value 0 lifts the sustain pedal.
    sequence.addEvent(juce::MidiMessage::controllerEvent(channel, sustainPedal, 0).withTimeStamp(closing.lift), 0.0);
}
