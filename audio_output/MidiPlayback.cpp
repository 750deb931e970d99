#include "MidiPlayback.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "AudioFormat.h"

namespace
{
constexpr int defaultTempo = 500000; // microseconds a quarter note, until the file sets one
constexpr int channels = 16;

unsigned byteAt(std::span<const std::byte> file, std::size_t at)
{
    return static_cast<unsigned>(file[at]);
}

std::uint32_t bigEndian(std::span<const std::byte> file, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | byteAt(file, at + static_cast<std::size_t>(i));
    return value;
}

// A variable-length quantity at `at`, which moves past it; false past `end`.
bool readVariable(std::span<const std::byte> file, std::size_t& at, std::size_t end, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (at >= end)
            return false;
        const unsigned b = byteAt(file, at++);
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

void setTempo(MidiPlayback& playback, int tempo, std::int64_t msec, std::int64_t tick)
{
    playback.msecPerTick = static_cast<float>(tempo) / static_cast<float>(playback.division) / 1000.0f;
    playback.startMsec = msec;
    playback.startTick = tick;
}

// Reads the event at the cursor (its delta time already read) and plays it.
bool playEvent(MidiPlayback& playback, MidiTrackCursor& track, fluid_synth_t* synth, std::int64_t msec,
               std::int64_t nowTick)
{
    const std::span<const std::byte> file = playback.file;
    if (track.at >= track.end)
        return false;
    unsigned status = byteAt(file, track.at);
    if (status & 0x80)
        ++track.at;
    else if (!(track.status & 0x80))
        return false;
    else
        status = track.status;
    track.status = static_cast<unsigned char>(status);

    if (status == 0xFF || status == 0xF0 || status == 0xF7)
    {
        unsigned type = 0;
        if (status == 0xFF)
        {
            if (track.at >= track.end)
                return false;
            type = byteAt(file, track.at++);
        }
        std::uint32_t length = 0;
        if (!readVariable(file, track.at, track.end, length) || length > track.end - track.at)
            return false;
        const std::size_t data = track.at;
        track.at += length;
        if (status == 0xF0 && length > 0)
        {
            // FluidSynth takes the message without its closing 0xF7.
            const int size = static_cast<int>(length) - (byteAt(file, data + length - 1) == 0xF7 ? 1 : 0);
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(file.data() + data), size, nullptr, nullptr,
                              nullptr, 0);
        }
        else if (type == 0x51 && length == 3)
            setTempo(playback, static_cast<int>(bigEndian(file, data, 3)), msec, nowTick);
        else if (type == 0x2F)
            track.ended = true;
        return true;
    }

    const unsigned kind = status & 0xF0;
    const int channel = static_cast<int>(status & 0x0F);
    const std::size_t size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (track.end - track.at < size)
        return false;
    const int a = static_cast<int>(byteAt(file, track.at));
    const int b = size == 2 ? static_cast<int>(byteAt(file, track.at + 1)) : 0;
    track.at += size;
    switch (kind)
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
        fluid_synth_pitch_bend(synth, channel, b << 7 | a);
        break;
    default:
        return false;
    }
    return true;
}
}

bool startPlayback(MidiPlayback& playback, std::span<const std::byte> file)
{
    playback = {};
    playback.file = file;
    if (file.size() < 14 || std::memcmp(file.data(), "MThd", 4) != 0 || bigEndian(file, 4, 4) < 6)
        return false;
    const std::uint32_t trackCount = bigEndian(file, 10, 2);
    const std::uint32_t division = bigEndian(file, 12, 2);
    if (division == 0 || (division & 0x8000))
        return false;
    playback.division = static_cast<int>(division);
    std::size_t at = 8 + bigEndian(file, 4, 4);
    while (playback.tracks.size() < trackCount && file.size() >= 8 && at <= file.size() - 8)
    {
        const std::size_t length = bigEndian(file, at + 4, 4);
        const bool isTrack = std::memcmp(file.data() + at, "MTrk", 4) == 0;
        at += 8;
        if (length > file.size() - at)
            return false;
        if (isTrack)
            playback.tracks.push_back({at, at + length, 0, 0, length == 0});
        at += length;
    }
    if (playback.tracks.size() != trackCount)
        return false;
    setTempo(playback, defaultTempo, 0, 0);
    return true;
}

namespace
{
// The tick the player reaches at the start of the next block.
std::int64_t nextTick(const MidiPlayback& playback)
{
    const auto msec = static_cast<std::int64_t>(1000.0 * static_cast<double>(playback.frames) / audioSampleRate);
    return playback.startTick +
           static_cast<int>(static_cast<double>(msec - playback.startMsec) / playback.msecPerTick + 0.5);
}

// Where the track's next event starts and its tick; nothing at its end.
std::optional<std::pair<std::size_t, std::int64_t>> nextEvent(const MidiPlayback& playback,
                                                              const MidiTrackCursor& track)
{
    std::size_t at = track.at;
    std::uint32_t delta = 0;
    if (track.ended || at >= track.end || !readVariable(playback.file, at, track.end, delta))
        return std::nullopt;
    return std::pair{at, track.tick + delta};
}
}

bool blockHasEvents(const MidiPlayback& playback)
{
    if (playback.endPlayed)
        return false;
    const std::int64_t tick = nextTick(playback);
    return playbackEnded(playback) || std::ranges::any_of(playback.tracks, [&](const MidiTrackCursor& track) {
               const auto next = nextEvent(playback, track);
               return !track.ended && (!next || next->second <= tick); // a fault too, found by playing
           });
}

bool playBlockEvents(MidiPlayback& playback, fluid_synth_t* synth)
{
    const auto msec = static_cast<std::int64_t>(1000.0 * static_cast<double>(playback.frames) / audioSampleRate);
    const std::int64_t tick = nextTick(playback);
    playback.frames += synthBlockFrames;
    for (MidiTrackCursor& track : playback.tracks)
    {
        while (!track.ended)
        {
            if (track.at >= track.end)
            {
                track.ended = true; // a track without its end-of-track event
                break;
            }
            const auto next = nextEvent(playback, track);
            if (!next)
                return false;
            if (next->second > tick)
                break;
            track.at = next->first;
            track.tick = next->second;
            if (!playEvent(playback, track, synth, msec, tick))
                return false;
        }
    }
    if (playbackEnded(playback) && !playback.endPlayed)
    {
        // No note can start after the end: the pedals are lifted now or never.
        playback.endPlayed = true;
        if (fluid_synth_get_active_voice_count(synth) > 0)
            for (int channel = 0; channel < channels; ++channel)
            {
                fluid_synth_cc(synth, channel, 64, 0); // sustain
                fluid_synth_cc(synth, channel, 66, 0); // sostenuto
            }
    }
    return true;
}

bool playbackEnded(const MidiPlayback& playback)
{
    return std::ranges::all_of(playback.tracks, [](const MidiTrackCursor& track) { return track.ended; });
}

std::optional<std::int64_t> framesToLastEvent(std::span<const std::byte> file)
{
    MidiPlayback playback;
    if (!startPlayback(playback, file))
        return std::nullopt;
    // Without a synthesizer the events go nowhere (FluidSynth refuses a null one).
    while (!playbackEnded(playback))
        if (!blockHasEvents(playback))
            skipBlock(playback);
        else if (!playBlockEvents(playback, nullptr))
            return std::nullopt;
    return playback.frames;
}
