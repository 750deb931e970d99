// Reading the user's MIDI files: the reader against JUCE's on valid files,
// the division scaled, tracks merged, percussion left out; and every file
// that must be refused, with the reason it is given.
#include <tuple>

#include <QFile>

#include "MidiFileReading.h"
#include "NamedCases.h"
#include "StageTestSupport.h"

namespace
{
using namespace stagetest;

// `tracks` written as a file of `format` at `division` ticks to the quarter.
Bytes fileAt(int division, const std::vector<Track>& tracks, int format = 1)
{
    Bytes bytes = midiFileBytes(tracks, format);
    bytes[12] = static_cast<std::uint8_t>(division >> 8);
    bytes[13] = static_cast<std::uint8_t>(division);
    return bytes;
}

TrackEvent meta(int tick, int type, Bytes data)
{
    Bytes bytes{0xFF, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(data.size())};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {tick, bytes};
}

// A two-track file at 480 ticks to the quarter: tempo and meter in the first
// track; piano on channels 1 and 2, running status, note ends written as
// velocity-0 note starts, the pedal, and drums on channel 10 in the second.
Bytes twoTrackFile()
{
    const Track conductor{meta(0, 0x51, {0x07, 0xA1, 0x20}), meta(0, 0x58, {4, 2, 24, 8}),
                          meta(960, 0x51, {0x06, 0x1A, 0x80})};
    Track piano{noteOn(0, 1, 60, 70), {0, {64, 72}}, {0, {67, 74}}, // running status
                pedal(10, 2, 127),    noteOn(0 + 240, 2, 36, 50),   noteOn(240, 10, 38, 100),
                noteOn(480, 1, 60, 0), {480, {64, 0}}, {480, {67, 0}}, noteOff(600, 2, 36),
                pedal(700, 2, 0),     noteOn(701, 1, 72, 127),      noteOff(900, 1, 72)};
    return fileAt(480, {conductor, piano});
}

using Seen = std::vector<std::tuple<double, int, int, int>>; // time, status, data 1, data 2

// The channel events JUCE's reader gives, at 960 to the quarter, without the
// percussion channel and with note ends as 8n nn 00.
Seen seenByJuce(const Bytes& bytes)
{
    juce::MidiFile file;
    EXPECT_TRUE(readMidiFile(bytes, file, false));
    const double scale = 960.0 / file.getTimeFormat();
    juce::MidiMessageSequence merged;
    for (int t = 0; t < file.getNumTracks(); ++t)
        merged.addSequence(*file.getTrack(t), 0);
    Seen seen;
    for (const auto* e : merged)
    {
        const juce::MidiMessage& m = e->message;
        if (m.getChannel() == 10 || !(m.isNoteOnOrOff() || (m.isController() && m.getControllerNumber() == 64)))
            continue;
        const int status = m.isNoteOff() ? 0x80 | (m.getChannel() - 1) : m.getRawData()[0];
        seen.emplace_back(m.getTimeStamp() * scale, status, m.getRawData()[1], m.isNoteOff() ? 0 : m.getRawData()[2]);
    }
    return seen;
}

Seen seenByUs(const Bytes& bytes)
{
    const MidiPerformance read = readMidiPerformance(bytes);
    EXPECT_EQ(read.error, "");
    Seen seen;
    for (const auto* e : read.events)
        seen.emplace_back(e->message.getTimeStamp(), e->message.getRawData()[0], e->message.getRawData()[1],
                          e->message.getRawData()[2]);
    return seen;
}

// Equal up to the order within one tick, where JUCE's reader has its own.
void expectSameEvents(Seen ours, Seen juces)
{
    std::ranges::sort(ours);
    std::ranges::sort(juces);
    EXPECT_EQ(ours, juces);
}

TEST(MidiReading, ReadsWhatJuceReadsFromTheTemplate)
{
    QFile resource(QStringLiteral(":/palimora.mid"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray data = resource.readAll();
    const Bytes bytes(data.begin(), data.end());
    const Seen ours = seenByUs(bytes);
    EXPECT_GT(ours.size(), 2000u);
    expectSameEvents(ours, seenByJuce(bytes));
}

TEST(MidiReading, ReadsWhatJuceReadsFromSeveralTracksAtAnotherDivision)
{
    const Bytes bytes = twoTrackFile();
    const Seen ours = seenByUs(bytes);
    expectSameEvents(ours, seenByJuce(bytes));
    // Doubled to 960 to the quarter; the drum never comes through.
    EXPECT_EQ(ours.front(), std::make_tuple(0.0, 0x90, 60, 70));
    EXPECT_EQ(ours.back(), std::make_tuple(1800.0, 0x80, 72, 0));
    EXPECT_EQ(std::ranges::count_if(ours, [](const auto& e) { return std::get<2>(e) == 38; }), 0);
}

TEST(MidiReading, KeepsTheTempoMapAndMeters)
{
    const MidiPerformance read = readMidiPerformance(twoTrackFile());
    ASSERT_EQ(read.tempos.size(), 2u);
    EXPECT_EQ(read.tempos[0].microsecondsPerQuarter, 500000);
    EXPECT_EQ(read.tempos[1].tick, 1920);
    EXPECT_EQ(read.tempos[1].microsecondsPerQuarter, 400000);
    ASSERT_EQ(read.meters.size(), 1u);
    EXPECT_EQ(read.meters[0].numerator, 4);
    EXPECT_EQ(read.meters[0].denominator, 4);
    EXPECT_EQ(read.noteStarts, 5);
}

TEST(MidiReading, PutsNoteEndsBeforeTheStartsOfTheirTick)
{
    // The second file's end of 60 at 480 stands after a start in the file.
    const Bytes bytes = fileAt(960, {{noteOn(0, 1, 60, 50), noteOn(480, 1, 62, 50), noteOff(480, 1, 60),
                                      noteOn(480, 1, 60, 50), noteOff(960, 1, 60), noteOff(960, 1, 62)}});
    const Seen ours = seenByUs(bytes);
    ASSERT_EQ(ours.size(), 6u);
    EXPECT_EQ(std::get<1>(ours[1]), 0x80);
    EXPECT_EQ(std::get<2>(ours[1]), 60);
}

struct BadFile : testsupport::Named
{
    Bytes bytes;
    const char* reason;
};

Bytes patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> with)
{
    std::ranges::copy(with, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// `file`'s first track chunk given `body` in place of its events.
Bytes withTrackBody(Bytes file, const Bytes& body)
{
    file.resize(18);
    appendBigEndian(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

const Bytes small = fileAt(960, {{noteOn(0, 1, 60, 50), noteOff(480, 1, 60)}}, 0);

class BadFiles : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(BadFiles, AreRefusedWithTheirReason)
{
    EXPECT_EQ(readMidiPerformance(GetParam().bytes).error, GetParam().reason);
}

const BadFile badFiles[] = {
    {"Empty", {}, "it is not a MIDI file"},
    {"Text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "it is not a MIDI file"},
    {"HeaderCut", firstBytes(small, 10), "it is truncated"},
    {"TrackCut", firstBytes(small, small.size() - 3), "it is truncated"},
    {"TrackChunkMissing", firstBytes(small, 14), "it is truncated"},
    {"EventCut", patched(small, 18, {0, 0, 0, 5}), "it is truncated"},
    {"HeaderTooShort", patched(small, 4, {0, 0, 0, 5}), "it is inconsistent: its header has the wrong length"},
    {"HeaderPastTheEnd", patched(small, 4, {0, 0, 1, 0}), "it is inconsistent: its header has the wrong length"},
    {"FormatTwo", patched(small, 8, {0, 2}), "it is of format 2 (independent patterns), and only formats 0 and 1 are learned"},
    {"FormatUnknown", patched(small, 8, {0, 7}), "it is inconsistent: its format is unknown"},
    {"FrameTime", patched(small, 12, {0xE7, 0x28}), "its time is counted in frames, not beats, so it has no beat grid to learn from"},
    {"NoTicks", patched(small, 12, {0, 0}), "it is inconsistent: it has no ticks to the quarter note"},
    {"DataWithoutStatus", fileAt(960, {{{0, {60, 50}}}}), "it is inconsistent: a data byte stands where a status byte must"},
    {"StatusForData", fileAt(960, {{{0, {0x90, 60, 0x90}}}}), "it is inconsistent: an event lacks data bytes"},
    {"DeltaOfFiveBytes", withTrackBody(small, {0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 50}), "it is inconsistent: a delta time is longer than four bytes"},
    {"MetaPastTheTrack", fileAt(960, {{{0, {0xFF, 0x01, 0x7F, 'a'}}}}), "it is truncated"},
    {"SystemMessage", fileAt(960, {{{0, {0xF2, 1, 2}}}}), "it is inconsistent: a system message stands inside a track"},
    {"BadMeter", fileAt(960, {{meta(0, 0x58, {3, 9, 24, 8})}}), "it is inconsistent: a time signature's denominator is out of range"},
    {"TooLong", fileAt(1, {{noteOn(0, 1, 60, 50), noteOn(0x0FFFFFFF, 1, 60, 50), noteOn(0x0FFFFFFF * 2, 1, 60, 50)}}),
     "it is inconsistent: its events lie further from its start than any piece lasts"},
    {"OverTheLimit", Bytes(maxLearnedFileBytes + 1, 0), "it is larger than the 4 MiB a learned file may have"},
};
PALIMORA_NAMED_CASES(MidiReading, BadFiles, badFiles);

// The mutated files of a valid one are read without a read outside their
// bytes (the sanitizer build watches) and in bounded time; most are refused.
TEST(MidiReading, SurvivesMutatedFiles)
{
    const Bytes valid = twoTrackFile();
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    int refused = 0;
    for (int round = 0; round < 4000; ++round)
    {
        Bytes bytes = valid;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int c = 0; c < changes; ++c)
        {
            const std::size_t at = next() % bytes.size();
            switch (next() % 3)
            {
            case 0: bytes[at] = static_cast<std::uint8_t>(next() >> 24); break;
            case 1: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default: bytes.resize(at); break;
            }
            if (bytes.empty())
                break;
        }
        refused += readMidiPerformance(bytes).error.empty() ? 0 : 1;
    }
    EXPECT_GT(refused, 1000);
}
}
