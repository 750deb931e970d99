/*
 * Presents JUCE MIDI sequences as PieceEvents without copying them. The returned struct points
 * back at the sequence, and eventAt converts one indexed event at a time when it is asked for.
 * fileEvents first fills the caller's sequence with a read file's tracks, each cut at its own
 * end-of-track, and closes it with a single end-of-track at the latest time seen.
 */
#include "SequenceEvents.h"

#include <algorithm>

namespace
{
PieceEvent eventAt(const void* piece, std::size_t index)
{
    const auto& track = *static_cast<const juce::MidiMessageSequence*>(piece);
    const juce::MidiMessage& message = track.getEventPointer(static_cast<int>(index))->message;
    PieceEvent event;
    // Timestamps are tick counts held as doubles, and rounding to the nearest tick matches the
    // ticks the file gets.
    event.tick = juce::roundToInt(message.getTimeStamp()); // as the file's writer rounds it
    if (!message.isMetaEvent())
    {
        event.message = {message.getRawData(), static_cast<std::size_t>(message.getRawDataSize())};
        return event;
    }
    event.endOfTrack = message.isEndOfTrackMetaEvent();
    // A tempo meta event carries three big-endian bytes of microseconds per quarter note: 07 A1 20
    // gives 500000, which is 120 beats a minute.
    if (message.getMetaEventType() == 0x51 && message.getMetaEventLength() == 3)
    {
        const juce::uint8* data = message.getMetaEventData();
        event.tempo = static_cast<std::uint32_t>(data[0] << 16 | data[1] << 8 | data[2]);
    }
    return event;
}
}

PieceEvents sequenceEvents(const juce::MidiMessageSequence& track, int ticksPerQuarter)
{
    return {ticksPerQuarter, static_cast<std::size_t>(track.getNumEvents()), &track, eventAt};
}

PieceEvents fileEvents(const juce::MidiFile& file, juce::MidiMessageSequence& merged)
{
    merged.clear();
    // Each track is played up to its own end; the merged one ends with the
    // track that ends last.
    double end = 0;
    for (int i = 0; i < file.getNumTracks(); ++i)
    {
        juce::MidiMessageSequence track;
        for (const juce::MidiMessageSequence::MidiEventHolder* holder : *file.getTrack(i))
        {
            // The time is taken before the break, so a track's end-of-track counts toward the end
            // even though the event itself is dropped.
            end = std::max(end, holder->message.getTimeStamp());
            if (holder->message.isEndOfTrackMetaEvent())
                break;
            track.addEvent(holder->message);
        }
        merged.addSequence(track, 0.0);
    }
    // The one end marker is placed at the latest time of any track, after every merged event.
    merged.addEvent(juce::MidiMessage::endOfTrack(), end);
    return sequenceEvents(merged, file.getTimeFormat());
}
