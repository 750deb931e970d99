// The bytes of whole output files, built from hand-made sequences through the
// same rendering the program uses.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "OutputFile.h"

namespace
{
using Bytes = std::vector<unsigned char>;

// The header chunk that every expected file starts with; fileWith puts it before the single track
// chunk.
const Bytes header = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0};
// The tempo event that render adds first, at tick 0: a zero delta, then the meta event, whose
// three data bytes hold 450000 with the most significant byte first (0x06DDD0).
const Bytes tempo450000 = {0x00, 0xFF, 0x51, 0x03, 0x06, 0xDD, 0xD0};
// Closes every expected track, with a zero delta after the last event.
const Bytes endOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// An event as the tests write it: render sets the tick as the message's timestamp when it adds the
// event.
struct Event
{
    double tick;
    juce::MidiMessage message;
};

// A note-on on channel 1. The default velocity 64 shows in the expected bytes as 0x40, and note 60
// as 0x3C.
juce::MidiMessage on(int note, int velocity = 64)
{
    return juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(velocity));
}
juce::MidiMessage off(int note)
{
    return juce::MidiMessage::noteOff(1, note);
}
// Controller 64 on channel 1, set to `value`; the expectations write it as 0xB0 0x40 followed by
// the value.
juce::MidiMessage pedal(int value)
{
    return juce::MidiMessage::controllerEvent(1, 64, value);
}

// A file holding the 450000 tempo event and then `events`, added in order.
Bytes render(const std::vector<Event>& events)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent(juce::MidiMessage::tempoMetaEvent(450000), 0.0);
    // Each Event is taken by copy, so setting its timestamp leaves the caller's list unchanged.
    for (Event event : events)
    {
        event.message.setTimeStamp(event.tick);
        // Added with no time offset, so each event lands at exactly its tick, after everything
        // added before it.
        sequence.addEvent(event.message, 0.0);
    }
    juce::MidiFile file = newOutputMidiFile();
    const juce::MemoryBlock block = encodeOutputFile(file, std::move(sequence));
    const auto* data = static_cast<const unsigned char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// The whole file expected for `events`: header, track chunk with its length.
Bytes fileWith(const Bytes& events)
{
    Bytes track = tempo450000;
    track.insert(track.end(), events.begin(), events.end());
    track.insert(track.end(), endOfTrack.begin(), endOfTrack.end());
    Bytes file = header;
    // The length counts the tempo event, the events and the end together; for one note it is 7 + 9
    // + 4 = 20, written as 0, 0, 0, 0x14.
    const auto length = static_cast<std::uint32_t>(track.size());
    file.insert(file.end(), {0x4D, 0x54, 0x72, 0x6B});
    // The most significant byte comes first.
    file.insert(file.end(), {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                             static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}
}

// With only the tempo event and the end, the track holds 7 + 4 = 11 bytes (0x0B), and the file is
// 14 header bytes, 8 bytes of track tag and length, and those 11, so 33 in all.
TEST(OutputBytes, PieceWithoutSegmentsIsThirtyThreeBytes)
{
    const Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00,
                            0x01, 0x03, 0xC0, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x0B,
                            0x00, 0xFF, 0x51, 0x03, 0x06, 0xDD, 0xD0, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(render({}), expected);
}

TEST(OutputBytes, OneNote)
{
    // The note-on at tick 5 has delta 5. The note-off comes 480 ticks later and takes two bytes:
    // 480 = 3 * 128 + 96, so 0x83 and then 0x60.
    const Bytes file = render({{5, on(60)}, {485, off(60)}});
    EXPECT_EQ(file, fileWith({0x05, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x00}));
    // Bytes 18 to 21 are the track length, right after the 14 header bytes and the 4-byte track
    // tag.
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), (Bytes{0, 0, 0, 0x14}));
}

TEST(OutputBytes, DeltaTimesAsVariableLengthQuantities)
{
    const struct
    {
        double delta;
        Bytes encoded;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {1919, {0x8E, 0x7F}},
        {1920, {0x8F, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    // Each delta is carried by one pedal event that follows the tempo event at tick 0, so the
    // event's tick is its delta. For example, 1919 = 14 * 128 + 127 gives 0x8E 0x7F, 16384 = 128 *
    // 128 needs a third byte, and 268435455 is the largest value that four bytes hold.
    for (const auto& c : cases)
    {
        Bytes events = c.encoded;
        // The pedal follows the tempo meta event, so its status byte is expected in full after
        // every delta.
        events.insert(events.end(), {0xB0, 0x40, 0x7F});
        EXPECT_EQ(render({{c.delta, pedal(127)}}), fileWith(events)) << "delta " << c.delta;
    }
}

TEST(OutputBytes, RunningStatusOnlyWithinOneKindOfEvent)
{
    const Bytes file = render({
        {0, on(60)}, {0, on(64, 50)},          // second note-on shortened
        {0, pedal(0)}, {10, pedal(127)},       // pedal after notes: full, then shortened
        {100, on(67, 70)},                     // note after pedal: full
        {200, off(60)}, {200, off(64)},        // off after on: full, then shortened
        {300, off(67)},
    });
    // The deltas are 10 from the pedal at tick 0, then 90 (0x5A) to the note at tick 100, then 100
    // (0x64) twice. A status byte is left out only where it repeats the previous event's, as for
    // the second note-on, the second pedal and the second note-off.
    EXPECT_EQ(file, fileWith({0x00, 0x90, 0x3C, 0x40, 0x00, 0x40, 0x32,
                              0x00, 0xB0, 0x40, 0x00, 0x0A, 0x40, 0x7F,
                              0x5A, 0x90, 0x43, 0x46,
                              0x64, 0x80, 0x3C, 0x00, 0x00, 0x40, 0x00,
                              0x64, 0x43, 0x00}));
}

TEST(OutputBytes, OverlappingNotesOfOnePitchGetAnInsertedNoteOff)
{
    // The second note of pitch 60 starts at tick 480 while the first lasts until 500. A note-off
    // is expected at 480 (delta 0x83 0x60), then the listed off at 500 (delta 20, 0x14), and the
    // last at 900 (delta 400 = 3 * 128 + 16, so 0x83 0x10).
    const Bytes file = render({{0, on(60)}, {500, off(60)}, {480, on(60)}, {900, off(60)}});
    EXPECT_EQ(file, fileWith({0x00, 0x90, 0x3C, 0x40,
                              0x83, 0x60, 0x80, 0x3C, 0x00, // inserted before the second start
                              0x00, 0x90, 0x3C, 0x40,
                              0x14, 0x80, 0x3C, 0x00,
                              0x83, 0x10, 0x3C, 0x00}));
}

TEST(OutputBytes, NoteOnBeforeAnEndOfTheSamePitchAtTheSameTick)
{
    // The new note is added before the note-off that ends the earlier one.
    const Bytes file = render({{0, on(60)}, {100, on(60)}, {100, off(60)}, {300, off(60)}});
    // The inserted off and the new on both sit at tick 100 (delta 0x64), ahead of the listed off
    // at the same tick. The final off at 300 is 200 ticks later, 128 + 72, so 0x81 0x48.
    EXPECT_EQ(file, fileWith({0x00, 0x90, 0x3C, 0x40,
                              0x64, 0x80, 0x3C, 0x00, // inserted
                              0x00, 0x90, 0x3C, 0x40,
                              0x00, 0x80, 0x3C, 0x00,
                              0x81, 0x48, 0x3C, 0x00}));
}

TEST(OutputBytes, EqualTimesKeepTheOrderOfAddition)
{
    // At tick 100 the on of 62 was added before the off of 60, and it stays first, shortened by
    // running status because it follows the on of 60.
    const Bytes file = render({{0, on(60)}, {100, on(62)}, {100, off(60)}, {200, off(62)}});
    EXPECT_EQ(file, fileWith({0x00, 0x90, 0x3C, 0x40, 0x64, 0x3E, 0x40,
                              0x00, 0x80, 0x3C, 0x00, 0x64, 0x3E, 0x00}));
}

namespace
{
namespace fs = std::filesystem;

// Sequences of the sizes that take each way through a save: a file small
// enough to be gathered whole, a long label, and a track of thousands of events.
juce::MidiMessageSequence savedPiece(int notes, const std::string& labelText)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent(juce::MidiMessage::tempoMetaEvent(450000), 0.0);
    for (int k = 0; k < notes; ++k)
    {
        // Pitches cycle through 36..95 and velocities through 1..127, so no note-on has velocity
        // 0. Each note starts 240 ticks after the one before and lasts 200 ticks.
        sequence.addEvent(on(36 + k % 60, 1 + k % 127).withTimeStamp(k * 240.0), 0.0);
        sequence.addEvent(off(36 + k % 60).withTimeStamp(k * 240.0 + 200), 0.0);
    }
    // Only a non-empty label text adds a label, so "empty" and "one note" go unlabelled.
    if (!labelText.empty())
        labelPiece(sequence, {"Piece in C major", 0, labelText, false});
    return sequence;
}

Bytes encoded(juce::MidiMessageSequence sequence)
{
    juce::MidiFile file = newOutputMidiFile();
    const juce::MemoryBlock block = encodeOutputFile(file, std::move(sequence));
    const auto* data = static_cast<const unsigned char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

class SavedOutput : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/palimora-output-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

const struct
{
    const char* name;
    int notes;
    std::string label;
} pieces[] = {
    {"empty", 0, ""},
    {"one note", 1, ""},
    {"long label", 3, std::string(700, 'x')},
    {"thousands of events", 3000, "palimora out.mid 100 42"},
};
}

TEST_F(SavedOutput, SavedFileHoldsTheEncodedBytesAndTheTrack)
{
    for (const auto& piece : pieces)
    {
        const fs::path path = dir / "out.mid";
        juce::MidiFile file = newOutputMidiFile();
        juce::MidiMessageSequence sequence = savedPiece(piece.notes, piece.label);
        // The events are counted before the move, because saveOutputFile takes the sequence.
        const int events = sequence.getNumEvents();
        ASSERT_TRUE(saveOutputFile(file, std::move(sequence), path.c_str())) << piece.name;
        std::ifstream in(path, std::ios::binary);
        const Bytes saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The first sequence has been moved away, so the expected bytes come from an identical
        // sequence built again.
        EXPECT_EQ(saved, encoded(savedPiece(piece.notes, piece.label))) << piece.name;
        // The moved-from sequence is expected to be empty, with its events kept as the file's only
        // track.
        EXPECT_EQ(sequence.getNumEvents(), 0) << piece.name;
        ASSERT_EQ(file.getNumTracks(), 1) << piece.name;
        EXPECT_EQ(file.getTrack(0)->getNumEvents(), events) << piece.name;
    }
}

TEST_F(SavedOutput, FailedSaveSaysWhyAndKeepsTheTrack)
{
    const struct
    {
        fs::path path;
        int reason;
    } failures[] = {
        {dir / "missing" / "out.mid", ENOENT},
        {"/dev/full", ENOSPC}, // fails writing: in the gathered headers or in the track
    };
    for (const auto& failure : failures)
        for (const auto& piece : pieces)
        {
            juce::MidiFile file = newOutputMidiFile();
            juce::MidiMessageSequence sequence = savedPiece(piece.notes, piece.label);
            const int events = sequence.getNumEvents();
            // Cleared first, so an errno left by an earlier call cannot pass the check.
            errno = 0;
            EXPECT_FALSE(saveOutputFile(file, std::move(sequence), failure.path.c_str()))
                << failure.path << ", " << piece.name;
            EXPECT_EQ(errno, failure.reason) << failure.path << ", " << piece.name;
            ASSERT_EQ(file.getNumTracks(), 1) << failure.path << ", " << piece.name;
            EXPECT_EQ(file.getTrack(0)->getNumEvents(), events) << failure.path << ", " << piece.name;
        }
}
