#include "PatternRendering.h"

#include <cmath>

#include "RandomSource.h"

int transposition = 0;

namespace
{
constexpr int channel = 1;

// The message is moved into the sequence's new event: no second copy.
void addAt(juce::MidiMessageSequence& sequence, juce::MidiMessage&& message, double time)
{
    message.setTimeStamp(time);
    sequence.addEvent(std::move(message), 0.0);
}
}

void playPattern(int segmentStart, juce::MidiMessageSequence& sequence, const QString& token)
{
    // A lookup that inserts nothing: an absent token reads as no Patterns.
    const auto found = PatternLibrary.constFind(token);
    if (found != PatternLibrary.cend())
        playPatterns(segmentStart, sequence, *found);
}

void playPatterns(int segmentStart, juce::MidiMessageSequence& sequence, const QList<Pattern>& patterns)
{
    if (patterns.isEmpty())
        return;

    const Pattern& pattern = patterns.at(RandomSource::draw(static_cast<int>(patterns.size())));
    const double s = segmentStart;
    constexpr double lastTick = lastSegmentTick;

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
        const double correction = end > lastTick ? lastTick - end : 0.0;
        if (std::abs(correction) > event.length)
            continue;

        const int note = event.note + transposition;
        addAt(sequence, juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(event.velocity)),
              (event.offset + s) + delay);
        addAt(sequence, juce::MidiMessage::noteOff(channel, note),
              (((event.offset + s) + event.length) + delay) + correction);
    }
}
