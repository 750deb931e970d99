// palimora_floor record composed.mid events.bin
// palimora_floor replay events.bin out.mid [--phases]
//
// The floor of palimora's design on the machine at hand. `record` turns a
// piece palimora composed into a plain list of its events (untimed).
// `replay` then takes only the steps every run must take whatever it
// composes: one addEvent per event, updateMatchedPairs, the file's track,
// writeTo, the write and its flush; with no Qt, no table lookups and no
// random draws, it writes the identical bytes. It reads the list through a
// small buffer as it adds the events, so it holds no second copy of them, and
// it links the same allocator as palimora.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "OutputFile.h"

namespace
{
// One recorded event: its absolute tick, 4 bytes little-endian, its size,
// 1 byte, and its bytes as the sequence holds them (status byte first).
constexpr std::size_t recordHead = 5;

bool record(const char* composedPath, const char* eventsPath)
{
    juce::MidiFile composed;
    juce::FileInputStream in{juce::File(juce::String(composedPath))};
    if (!in.openedOk() || !composed.readFrom(in) || composed.getNumTracks() != 1)
        return false;
    std::vector<unsigned char> out;
    for (const auto* event : *composed.getTrack(0))
    {
        const juce::MidiMessage& m = event->message;
        if (m.isEndOfTrackMetaEvent())
            continue; // the writer adds its own
        const auto tick = static_cast<std::uint32_t>(m.getTimeStamp());
        const int size = m.getRawDataSize();
        if (size > 255)
            return false;
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<unsigned char>(tick >> shift));
        out.push_back(static_cast<unsigned char>(size));
        out.insert(out.end(), m.getRawData(), m.getRawData() + size);
    }
    std::FILE* file = std::fopen(eventsPath, "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return (std::fclose(file) == 0) && written;
}

// Adds the recorded events to `sequence`, a buffer-full at a time.
bool replayEvents(const char* eventsPath, juce::MidiMessageSequence& sequence)
{
    std::FILE* file = std::fopen(eventsPath, "rb");
    if (file == nullptr)
        return false;
    static unsigned char buffer[1 << 16];
    std::size_t kept = 0;
    for (;;)
    {
        const std::size_t filled = kept + std::fread(buffer + kept, 1, sizeof buffer - kept, file);
        if (filled == kept)
            break;
        std::size_t at = 0;
        while (filled - at >= recordHead && filled - at >= recordHead + buffer[at + 4])
        {
            const unsigned char* r = buffer + at;
            const std::uint32_t tick = r[0] | (r[1] << 8) | (r[2] << 16) | (std::uint32_t{r[3]} << 24);
            sequence.addEvent(juce::MidiMessage(r + recordHead, r[4], tick), 0.0);
            at += recordHead + r[4];
        }
        kept = filled - at;
        std::memmove(buffer, buffer + at, kept);
    }
    return (std::fclose(file) == 0) && kept == 0;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int replay(const char* eventsPath, const char* outputPath, bool phases)
{
    // Static, and left through _Exit: as in palimora, the events are never
    // released one by one.
    static juce::MidiMessageSequence sequence;
    static juce::MidiFile file = newOutputMidiFile();
    const auto start = std::chrono::steady_clock::now();
    if (!replayEvents(eventsPath, sequence))
    {
        std::fprintf(stderr, "cannot read the events of %s\n", eventsPath);
        return 1;
    }
    const double added = secondsSince(start);
    const int events = sequence.getNumEvents();
    if (!saveOutputFile(file, std::move(sequence), outputPath))
    {
        std::fprintf(stderr, "cannot write %s\n", outputPath);
        return 1;
    }
    if (phases)
        std::fprintf(stderr, "%d events: added in %.3f s, linked, written and saved in %.3f s\n", events,
                     added, secondsSince(start) - added);
    return 0;
}
}

int main(int argc, char* argv[])
{
    if (argc >= 4 && std::strcmp(argv[1], "record") == 0)
    {
        if (record(argv[2], argv[3]))
            return 0;
        std::fprintf(stderr, "cannot record %s into %s\n", argv[2], argv[3]);
        return 1;
    }
    if (argc >= 4 && std::strcmp(argv[1], "replay") == 0)
    {
        const int status = replay(argv[2], argv[3], argc > 4 && std::strcmp(argv[4], "--phases") == 0);
        // As palimora does: the system takes the events back at once.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    std::fprintf(stderr, "usage: palimora_floor record composed.mid events.bin\n"
                         "       palimora_floor replay events.bin out.mid [--phases]\n");
    return 2;
}
