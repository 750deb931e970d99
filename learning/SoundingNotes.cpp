#include "SoundingNotes.h"

#include <algorithm>
#include <array>

#include "MusicalClock.h"

std::vector<SoundingNote> soundingNotes(const juce::MidiMessageSequence& events)
{
    constexpr int none = -1;
    std::vector<SoundingNote> notes;
    // Per channel and key: the note sounding there, and whether its key was
    // let go while the pedal held it.
    std::array<std::array<int, 128>, 16> sounding;
    std::array<std::array<bool, 128>, 16> released{};
    std::array<bool, 16> pedalDown{};
    for (auto& channel : sounding)
        channel.fill(none);

    const auto end = [&](int channel, int pitch, std::int64_t tick)
    {
        int& index = sounding[channel][pitch];
        if (index == none)
            return;
        notes[static_cast<std::size_t>(index)].end = std::max(tick, notes[static_cast<std::size_t>(index)].start + 1);
        index = none;
        released[channel][pitch] = false;
    };

    for (const auto* holder : events)
    {
        const juce::MidiMessage& m = holder->message;
        const auto tick = static_cast<std::int64_t>(m.getTimeStamp());
        const int channel = m.getChannel() - 1;
        if (channel < 0)
            continue;
        if (m.isNoteOn())
        {
            end(channel, m.getNoteNumber(), tick);
            sounding[channel][m.getNoteNumber()] = static_cast<int>(notes.size());
            notes.push_back({tick, tick + quarterTicks, m.getNoteNumber(), m.getVelocity()});
        }
        else if (m.isNoteOff())
        {
            if (pedalDown[channel] && sounding[channel][m.getNoteNumber()] != none)
                released[channel][m.getNoteNumber()] = true;
            else
                end(channel, m.getNoteNumber(), tick);
        }
        else if (m.isSustainPedalOn())
            pedalDown[channel] = true;
        else if (m.isSustainPedalOff())
        {
            pedalDown[channel] = false;
            for (int pitch = 0; pitch < 128; ++pitch)
                if (released[channel][pitch])
                    end(channel, pitch, tick);
        }
    }
    // Notes left sounding under a pedal never lifted keep their last key-up
    // as unknown: they sound a quarter note, as unended ones do.
    return notes;
}
