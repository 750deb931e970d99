/*
 * Times a piece's events as FluidSynth's player would. A MidiPlayback walks the events in order,
 * and its PlayerClock turns frames into ticks. blockHasEvents tells whether anything falls due at
 * the next 64-frame block's start, skipBlock passes a block that has nothing due, and
 * playBlockEvents hands the due events to the synthesizer and advances one block. A walk begins
 * with startPlayback, and framesToLastEvent runs one without a synthesizer.
 */
#include "MidiPlayback.h"

#include "AudioFormat.h"

namespace
{
constexpr std::uint32_t defaultTempo = 500000; // microseconds a quarter note, until the piece sets one
constexpr int channels = 16;

// The next event's tick: never before the one played last, since a player
// goes only forward.
std::int64_t tickOf(const MidiPlayback& playback, const PieceEvent& event)
{
    return event.tick < playback.lastTick ? playback.lastTick : event.tick;
}

void playMessage(std::span<const unsigned char> message, fluid_synth_t* synth)
{
    const unsigned status = message[0];
    if (status == 0xF0)
    {
        // FluidSynth takes the message without its 0xF0 and closing 0xF7.
        const std::size_t size = message.size() - 1 - (message.size() > 1 && message.back() == 0xF7 ? 1 : 0);
        fluid_synth_sysex(synth, reinterpret_cast<const char*>(message.data() + 1), static_cast<int>(size), nullptr,
                          nullptr, nullptr, 0);
        return;
    }
    const int channel = static_cast<int>(status & 0x0F);
    const int a = message.size() > 1 ? message[1] : 0;
    const int b = message.size() > 2 ? message[2] : 0;
    switch (status & 0xF0)
    {
    case 0x80:
        fluid_synth_noteoff(synth, channel, a);
        break;
    case 0x90:
        fluid_synth_noteon(synth, channel, a, b);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, a, b);
        break;
    case 0xB0:
        fluid_synth_cc(synth, channel, a, b);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, channel, a);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, a);
        break;
    case 0xE0:
        // The two 7-bit data bytes come least significant first: a = 0, b = 64 gives 8192, the
        // centre.
        fluid_synth_pitch_bend(synth, channel, b << 7 | a);
        break;
    default: // system messages other than exclusive ones are not in files
        break;
    }
}
}

PlayerClock playerClock(int ticksPerQuarter, std::uint32_t tempo, std::int64_t msec, std::int64_t tick)
{
    // At the default 500000 microseconds a quarter note and 480 ticks a quarter, a tick lasts
    // about 1.0417 ms.
    return {ticksPerQuarter, static_cast<float>(tempo) / static_cast<float>(ticksPerQuarter) / 1000.0f, msec, tick};
}

std::int64_t playerMsec(std::int64_t frames)
{
    // Truncated: the first 64 frames at 44.1 kHz end at 1.45 ms, which reads as 1.
    return static_cast<std::int64_t>(1000.0 * static_cast<double>(frames) / audioSampleRate);
}

std::int64_t playerTick(const PlayerClock& clock, std::int64_t frames)
{
    // Rounded to the nearest tick counted from where the tempo last changed: 1000 ms on the
    // default clock above is 960 ticks.
    return clock.startTick +
           static_cast<int>(static_cast<double>(playerMsec(frames) - clock.startMsec) / clock.msecPerTick + 0.5);
}

MidiPlayback startPlayback(const PieceEvents& events)
{
    MidiPlayback playback;
    playback.events = &events;
    playback.clock = playerClock(events.ticksPerQuarter, defaultTempo);
    return playback;
}

bool blockHasEvents(const MidiPlayback& playback)
{
    if (playback.endPlayed)
        return false;
    const PieceEvents& events = *playback.events;
    if (playback.ended || playback.next == events.count) // the end follows the last event at once
        return true;
    return tickOf(playback, events.at(events.piece, playback.next)) <= playerTick(playback.clock, playback.frames);
}

void playBlockEvents(MidiPlayback& playback, fluid_synth_t* synth)
{
    const PieceEvents& events = *playback.events;
    // Read before the block is counted, so the events and any new clock belong to the block's
    // start.
    const std::int64_t msec = playerMsec(playback.frames);
    const std::int64_t tick = playerTick(playback.clock, playback.frames);
    playback.frames += synthBlockFrames;
    while (!playback.ended)
    {
        if (playback.next == events.count)
        {
            playback.ended = true;
            break;
        }
        const PieceEvent event = events.at(events.piece, playback.next);
        const std::int64_t at = tickOf(playback, event);
        if (at > tick)
            break;
        ++playback.next;
        playback.lastTick = at;
        // A tempo change starts a new clock from this block's start, so later ticks are timed at
        // the new rate.
        if (event.tempo != 0)
            playback.clock = playerClock(events.ticksPerQuarter, event.tempo, msec, tick);
        else if (event.endOfTrack)
            playback.ended = true;
        else if (!event.message.empty() && synth)
            playMessage(event.message, synth);
    }
    if (playback.ended && !playback.endPlayed)
    {
        // No note can start after the end: the pedals are lifted now or never.
        playback.endPlayed = true;
        // Sent only while voices still sound, and then on all 16 channels.
        if (synth && fluid_synth_get_active_voice_count(synth) > 0)
            for (int channel = 0; channel < channels; ++channel)
            {
                fluid_synth_cc(synth, channel, 64, 0); // sustain
                fluid_synth_cc(synth, channel, 66, 0); // sostenuto
            }
    }
}

std::int64_t framesToLastEvent(const PieceEvents& events)
{
    // With a null synthesizer the walk runs over the events alone; the frames counted include the
    // block in which the end was handed over.
    MidiPlayback playback = startPlayback(events);
    while (!playback.ended)
        if (!blockHasEvents(playback))
            skipBlock(playback);
        else
            playBlockEvents(playback, nullptr);
    return playback.frames;
}
