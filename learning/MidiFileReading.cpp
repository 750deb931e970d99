#include "MidiFileReading.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace
{
// The percussion channel (10, counted from 1) plays no pitches.
constexpr int percussionChannel = 9;

// Events may lie no later than this at 960 ticks per quarter, so that every
// tick of the performance and of the segments cut from it fits 32 bits.
constexpr std::int64_t latestTick = std::numeric_limits<std::int32_t>::max() / 2;

// A cursor over bytes that never reads past its end: a read beyond it fails.
struct Reader
{
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    std::size_t left() const { return bytes.size() - at; }

    std::optional<std::uint32_t> bigEndian(int count)
    {
        if (left() < static_cast<std::size_t>(count))
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | bytes[at++];
        return value;
    }

    std::optional<std::uint8_t> byte()
    {
        if (left() < 1)
            return std::nullopt;
        return bytes[at++];
    }

    // A variable-length quantity of at most four bytes, as the format has it.
    std::optional<std::uint32_t> variableLength(bool& tooLong)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const std::optional<std::uint8_t> b = byte();
            if (!b)
                return std::nullopt;
            value = (value << 7) | (*b & 0x7Fu);
            if ((*b & 0x80) == 0)
                return value;
        }
        tooLong = true;
        return std::nullopt;
    }
};

// One event gathered from a track, before the tracks are merged.
struct Gathered
{
    std::int64_t tick; // in the file's own ticks
    std::uint8_t bytes[3];
    bool end; // a note end: stands before the starts of its tick
};

constexpr const char* truncated = "it is truncated";

// Gathers the events of one track chunk; an error reason or empty.
std::string readTrack(Reader track, std::vector<Gathered>& events, std::vector<TempoChange>& tempos,
                      std::vector<MeterChange>& meters, std::int64_t& noteStarts)
{
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    while (track.left() > 0)
    {
        bool tooLong = false;
        const std::optional<std::uint32_t> delta = track.variableLength(tooLong);
        if (!delta)
            return tooLong ? "it is inconsistent: a delta time is longer than four bytes" : truncated;
        tick += *delta;
        const std::optional<std::uint8_t> first = track.byte();
        if (!first)
            return truncated;
        std::uint8_t status = *first;
        if (status < 0x80)
        {
            if (running == 0)
                return "it is inconsistent: a data byte stands where a status byte must";
            status = running;
            --track.at; // the byte read is the event's first data byte
        }
        if (status == 0xFF || status == 0xF0 || status == 0xF7)
        {
            std::optional<std::uint8_t> type = 0;
            if (status == 0xFF && !(type = track.byte()))
                return truncated;
            const std::optional<std::uint32_t> length = track.variableLength(tooLong);
            if (!length)
                return tooLong ? "it is inconsistent: an event's length is longer than four bytes" : truncated;
            if (*length > track.left())
                return truncated;
            const std::uint8_t* data = track.bytes.data() + track.at;
            track.at += *length;
            running = 0; // system and meta events cancel running status
            if (status != 0xFF)
                continue;
            if (*type == 0x2F)
                break; // end of track: anything after it is not the track's
            if (*type == 0x51 && *length == 3)
            {
                const int tempo = (data[0] << 16) | (data[1] << 8) | data[2];
                if (tempo > 0)
                    tempos.push_back({tick, tempo});
            }
            else if (*type == 0x58 && *length >= 2)
            {
                if (data[1] > 6) // the denominator is a power of two up to 64
                    return "it is inconsistent: a time signature's denominator is out of range";
                meters.push_back({tick, data[0], 1 << data[1]});
            }
            continue;
        }
        if (status >= 0xF0)
            return "it is inconsistent: a system message stands inside a track";
        running = status;
        const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < dataBytes; ++i)
        {
            const std::optional<std::uint8_t> b = track.byte();
            if (!b)
                return truncated;
            if (*b >= 0x80)
                return "it is inconsistent: an event lacks data bytes";
            data[i] = *b;
        }
        const int kind = status & 0xF0;
        const int channel = status & 0x0F;
        if (channel == percussionChannel)
            continue;
        if (kind == 0x90 && data[1] > 0)
        {
            events.push_back({tick, {status, data[0], data[1]}, false});
            ++noteStarts;
        }
        else if (kind == 0x80 || kind == 0x90)
            events.push_back({tick, {static_cast<std::uint8_t>(0x80 | channel), data[0], 0}, true});
        else if (kind == 0xB0 && data[0] == 64)
            events.push_back({tick, {status, data[0], data[1]}, false});
    }
    return {};
}

// A file tick at 960 ticks per quarter, rounded to the nearest.
std::int64_t scaled(std::int64_t tick, int division)
{
    return (tick * quarterTicks + division / 2) / division;
}
}

MidiPerformance readMidiPerformance(std::span<const std::uint8_t> bytes)
{
    MidiPerformance result;
    if (static_cast<std::int64_t>(bytes.size()) > maxLearnedFileBytes)
    {
        result.error = "it is larger than the 4 MiB a learned file may have";
        return result;
    }
    Reader file{bytes};
    const std::optional<std::uint32_t> magic = file.bigEndian(4);
    if (!magic || *magic != 0x4D546864) // "MThd"
    {
        result.error = "it is not a MIDI file";
        return result;
    }
    const std::optional<std::uint32_t> headerLength = file.bigEndian(4);
    const std::optional<std::uint32_t> format = file.bigEndian(2);
    const std::optional<std::uint32_t> trackCount = file.bigEndian(2);
    const std::optional<std::uint32_t> division = file.bigEndian(2);
    if (!division)
    {
        result.error = truncated;
        return result;
    }
    if (*headerLength < 6 || *headerLength - 6 > file.left())
    {
        result.error = "it is inconsistent: its header has the wrong length";
        return result;
    }
    file.at += *headerLength - 6;
    if (*format > 1)
    {
        result.error = *format == 2 ? "it is of format 2 (independent patterns), and only formats 0 and 1 are learned"
                                    : "it is inconsistent: its format is unknown";
        return result;
    }
    if ((*division & 0x8000) != 0)
    {
        result.error = "its time is counted in frames, not beats, so it has no beat grid to learn from";
        return result;
    }
    if (*division == 0)
    {
        result.error = "it is inconsistent: it has no ticks to the quarter note";
        return result;
    }

    std::vector<Gathered> events;
    std::uint32_t tracksRead = 0;
    while (tracksRead < *trackCount)
    {
        const std::optional<std::uint32_t> type = file.bigEndian(4);
        const std::optional<std::uint32_t> length = file.bigEndian(4);
        if (!length || *length > file.left())
        {
            result.error = truncated;
            return result;
        }
        Reader chunk{file.bytes.subspan(file.at, *length)};
        file.at += *length;
        if (*type != 0x4D54726B) // not "MTrk": a chunk of another kind, skipped
            continue;
        ++tracksRead;
        std::vector<TempoChange> tempos;
        std::vector<MeterChange> meters;
        result.error = readTrack(chunk, events, tempos, meters, result.noteStarts);
        if (!result.error.empty())
            return result;
        for (TempoChange& t : tempos)
            result.tempos.push_back({scaled(t.tick, static_cast<int>(*division)), t.microsecondsPerQuarter});
        for (MeterChange& m : meters)
            result.meters.push_back({scaled(m.tick, static_cast<int>(*division)), m.numerator, m.denominator});
    }

    // The tracks merged: in time order, a tick's note ends first, the rest in
    // the order of the tracks and of each track.
    std::ranges::stable_sort(events, [](const Gathered& a, const Gathered& b)
                             { return a.tick != b.tick ? a.tick < b.tick : a.end && !b.end; });
    std::ranges::stable_sort(result.tempos, {}, &TempoChange::tick);
    std::ranges::stable_sort(result.meters, {}, &MeterChange::tick);
    if (!events.empty() && scaled(events.back().tick, static_cast<int>(*division)) > latestTick)
    {
        result.error = "it is inconsistent: its events lie further from its start than any piece lasts";
        return result;
    }
    for (const Gathered& e : events)
    {
        juce::MidiMessage message(e.bytes[0], e.bytes[1], e.bytes[2],
                                  static_cast<double>(scaled(e.tick, static_cast<int>(*division))));
        result.events.addEvent(message);
    }
    return result;
}
