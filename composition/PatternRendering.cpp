#include "PatternRendering.h"

#include <cmath>

#include "PatternLibrary.h"
#include "RandomSource.h"

int transposition = 0;

namespace
{
constexpr int channel = 1;
constexpr double lastSegmentTick = segmentTicks - 1;
constexpr int timingOffsets = 30;

void addAt(juce::MidiMessageSequence& sequence, juce::MidiMessage message, double time)
{
    message.setTimeStamp(time);
    sequence.addEvent(message, 0.0);
}
}

void playPattern(int segmentStart, juce::MidiMessageSequence& sequence, QString token)
{
    const QList<Pattern> patterns = PatternLibrary[token]; // an absent token reads as no Patterns
    if (patterns.isEmpty())
        return;

    const Pattern& pattern = patterns.at(RandomSource::draw(static_cast<int>(patterns.size())));
    const double s = segmentStart;

    for (const PatternNote& event : pattern)
    {
        const int delay = RandomSource::draw(timingOffsets);

        if (event.note == pedalMarker)
        {
            addAt(sequence, juce::MidiMessage::controllerEvent(channel, sustainPedal, event.velocity),
                  (event.offset + s) + delay);
            continue;
        }

        // A note sounding past the segment's last tick ends there; one that
        // would start after it is left out.
        const double end = (event.length + event.offset) + delay;
        const double correction = end > lastSegmentTick ? lastSegmentTick - end : 0.0;
        if (std::abs(correction) > event.length)
            continue;

        const int note = event.note + transposition;
        addAt(sequence, juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(event.velocity)),
              (event.offset + s) + delay);
        addAt(sequence, juce::MidiMessage::noteOff(channel, note),
              (((event.offset + s) + event.length) + delay) + correction);
    }
}
