// The notes of a performance as spans of sound: from a note's start to its
// end, or on to the lifting of the sustain pedal that holds it. What the key
// finder and the chord recogniser listen to.
#pragma once

#include <cstdint>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

struct SoundingNote
{
    std::int64_t start = 0;
    std::int64_t end = 0; // after start
    int pitch = 0;
    int velocity = 0;
};

// The notes of `events` (time-ordered note starts, ends and pedal events), in
// order of their starts. A note that never ends sounds for a quarter note; a
// note struck again ends there.
std::vector<SoundingNote> soundingNotes(const juce::MidiMessageSequence& events);
