#include "PatternRendering.h"

#include <algorithm>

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

int playPattern(int segmentStart, juce::MidiMessageSequence& sequence, const QList<Pattern>& patterns,
                RandomSource& random, int transposition, int soundsUntil)
{
    if (patterns.isEmpty())
        return -1;
    const int choice = random.draw(static_cast<int>(patterns.size()));
    addPlayedEvents(sequence, performPattern(segmentStart, patterns.at(choice), random, transposition, segmentTicks,
                                             segmentTicks, soundsUntil));
    return choice;
}

PlayedEvents performPattern(int segmentStart, const Pattern& pattern, RandomSource& random, int transposition,
                            int ringFrom, int ringUntil, int soundsUntil)
{
    // Times are whole numbers of ticks far below 2^53, so every sum here is
    // exact and the order of the additions does not matter.
    const double s = segmentStart;
    PlayedEvents played;
    played.reserve(static_cast<std::size_t>(pattern.size()));
    for (const PatternNote& event : pattern)
    {
        const double start = event.offset + random.draw(timingOffsets); // every event draws, even one left out

        if (event.note == pedalMarker)
        {
            played.push_back({s + start, s + start, pedalMarker, event.velocity});
            continue;
        }

        // A note that would start after the segment's last tick is left out,
        // and so is one that would end before it starts (learning makes none).
        if (start > lastSegmentTick || event.length < 0.0)
            continue;
        // One sounding past the last tick it may reach is cut there.
        double end = std::min(start + event.length, static_cast<double>(soundsUntil));
        if (end >= ringFrom && end <= lastSegmentTick)
            end = ringUntil;

        // Transposed notes outside 0 to 127 keep their low seven bits, and
        // velocities their low eight bits, at most 127, as the MIDI library
        // would make them; the template's notes and the transpositions never
        // get there.
        const int note = (event.note + transposition) & 0x7F;
        const int velocity = std::min(static_cast<int>(static_cast<juce::uint8>(event.velocity)), 127);
        played.push_back({s + start, s + end, note, velocity});
    }
    return played;
}

void addPlayedEvents(juce::MidiMessageSequence& sequence, const PlayedEvents& events, int ticksLater)
{
    const double later = ticksLater;
    for (const PlayedEvent& event : events)
    {
        if (event.note == pedalMarker)
        {
            addAt(sequence, juce::MidiMessage::controllerEvent(channel, sustainPedal, event.velocity),
                  event.start + later);
            continue;
        }
        addAt(sequence, juce::MidiMessage::noteOn(channel, event.note, static_cast<juce::uint8>(event.velocity)),
              event.start + later);
        addAt(sequence, juce::MidiMessage::noteOff(channel, event.note), event.end + later);
    }
}
