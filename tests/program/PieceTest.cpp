// Composed pieces read back as MIDI: what every file promises, and the bytes
// of a few small pieces kept as golden files.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MusicalClock.h"
#include "RunProgram.h"

namespace fs = std::filesystem;

namespace
{
// Composes with `options` before the path; the file's bytes.
std::string compose(const ScratchFolder& folder, int beats, const std::string& seed,
                    const std::vector<std::string>& options = {})
{
    // The file name carries the length and the seed, and the Label that
    // EveryPieceReadsBackAsPromised expects rebuilds this same path, so the two must change
    // together.
    const fs::path path = folder / ("piece-" + std::to_string(beats) + "-" + seed + ".mid");
    std::vector<std::string> arguments = options;
    // The options come first and the path, the length and the seed last, in the order the program
    // reads its positional arguments.
    arguments.insert(arguments.end(), {path.string(), std::to_string(beats), seed});
    const ProgramRun run = runPalimora(arguments);
    // This is EXPECT, not ASSERT, because the function returns a value; after a failed run the
    // test still gets whatever is at the path, and the output printed here explains why.
    EXPECT_EQ(run.status, 0) << run.output;
    return fileContent(path);
}

// What a piece made with options says first: its name, 4/4, its key
// signature (`fifths`, when the key was asked for) and the command line.
struct Label
{
    std::optional<int> fifths;
    std::string line; // the command line after the program's name
};

// Checks one composed file against what every piece of `beats` promises,
// and, with `ending`, what its close promises: a slower last bar, the final
// notes held to the pedal's lift, and that lift as the last event; with
// `label`, how it begins.
void expectWellFormedPiece(const std::string& bytes, int beats, bool ending = false,
                           const std::optional<Label>& label = {})
{
    // 33 bytes is the tempo-only file checked in ProgramRunTest: a 14-byte header, an 8-byte track
    // header and 11 bytes of events. The header bytes give format 1, one track and a division of
    // 0x03C0, which is 960 ticks per quarter note.
    ASSERT_GE(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 14), std::string("MThd\0\0\0\6\0\1\0\1\3\xC0", 14)) << "format 1, one track, 960";

    juce::MidiFile file;
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    ASSERT_TRUE(file.readFrom(stream));
    ASSERT_EQ(file.getNumTracks(), 1);
    // updateMatchedPairs links each note-on to its note-off, which is what sets the noteOffObject
    // that the loop below checks.
    juce::MidiMessageSequence track(*file.getTrack(0));
    track.updateMatchedPairs();

    // A labelled piece puts four meta events first (name, meter, key and text), so its tempo is
    // event 4; an unlabelled piece starts with its tempo at event 0.
    const int first = label ? 4 : 0;
    ASSERT_GT(track.getNumEvents(), first);
    if (label)
    {
        const juce::MidiMessage& name = track.getEventPointer(0)->message;
        const juce::MidiMessage& meter = track.getEventPointer(1)->message;
        const juce::MidiMessage& key = track.getEventPointer(2)->message;
        const juce::MidiMessage& text = track.getEventPointer(3)->message;
        EXPECT_TRUE(name.isTrackNameEvent());
        EXPECT_TRUE(std::regex_match(name.getTextFromTextMetaEvent().toStdString(),
                                     std::regex("Piece in [A-G][b#]? major")));
        int numerator = 0, denominator = 0;
        ASSERT_TRUE(meter.isTimeSignatureMetaEvent());
        meter.getTimeSignatureInfo(numerator, denominator);
        EXPECT_EQ(std::make_pair(numerator, denominator), std::make_pair(4, 4));
        ASSERT_TRUE(key.isKeySignatureMetaEvent());
        EXPECT_TRUE(key.isKeySignatureMajorKey());
        // The number of fifths is only checked when a key was asked for; for example, "--key Ab"
        // must give -4.
        if (label->fifths)
        {
            EXPECT_EQ(key.getKeySignatureNumberOfSharpsOrFlats(), *label->fifths);
        }
        ASSERT_TRUE(text.isTextMetaEvent());
        EXPECT_EQ(text.getMetaEventType(), 1);
        // Type 1 is a plain text event. It holds the version and then "palimora " followed by the
        // arguments, exactly as the test case rebuilt them in label->line.
        EXPECT_EQ(text.getTextFromTextMetaEvent().toStdString(), "Palimora " PALIMORA_VERSION ": palimora " + label->line);
        for (int i = 0; i < first; ++i)
        {
            EXPECT_EQ(track.getEventPointer(i)->message.getTimeStamp(), 0.0);
        }
    }
    const auto& tempo = track.getEventPointer(first)->message;
    EXPECT_TRUE(tempo.isTempoMetaEvent());
    EXPECT_EQ(tempo.getTimeStamp(), 0.0);
    // Every beat spans two segments, so the music ends at tick 2 × beats × segmentTicks.
    const double end = 2.0 * beats * segmentTicks;
    const double lastBar = end - barTicks;
    // A zero-beat piece has nothing to close, so "--ending" there must add no slowing and no final
    // lift.
    const bool closes = ending && beats > 0;
    // The pedal's final lift is taken to be the end time of the whole track; -1 matches no
    // timestamp, so without a close no note or pedal event is excused from the limits below.
    const double lift = closes ? track.getEndTime() : -1.0;

    int notes = 0;
    int slowing = 0;
    for (int i = first + 1; i < track.getNumEvents(); ++i)
    {
        const auto* event = track.getEventPointer(i);
        const juce::MidiMessage& message = event->message;
        const juce::uint8* raw = message.getRawData();
        const double t = message.getTimeStamp();
        if (message.isEndOfTrackMetaEvent())
        {
            // The end-of-track event must come last; any event placed after it fails here.
            EXPECT_EQ(i, track.getNumEvents() - 1);
            continue;
        }
        if (message.isTempoMetaEvent())
        {
            // Only a closing piece may change tempo after the first tempo event, and only inside
            // the last bar.
            EXPECT_TRUE(closes) << "a tempo change at " << t;
            EXPECT_GE(t, lastBar);
            EXPECT_LT(t, end);
            ++slowing;
            continue;
        }
        // Only note-on, note-off and controller messages on the first channel are allowed; a
        // status byte with any other channel or type stops the check.
        ASSERT_TRUE(raw[0] == 0x90 || raw[0] == 0x80 || raw[0] == 0xB0) << "event " << i << " status " << int(raw[0]);
        if (raw[0] == 0xB0)
        {
            EXPECT_EQ(raw[1], 64) << "only the sustain pedal";
            // Pedal events other than the final lift may trail the end of the music by less than
            // 29 ticks.
            if (t != lift)
            {
                EXPECT_LT(t, end + 29);
            }
        }
        else if (raw[0] == 0x80)
        {
            EXPECT_EQ(raw[2], 0) << "note-offs are 80 nn 00";
        }
        else
        {
            ++notes;
            ASSERT_NE(event->noteOffObject, nullptr) << "note-on at " << t << " never ends";
            // This rounds the onset down to the start of its segment; a note at 2.5 segments, for
            // example, belongs to the segment that starts at 2 segments.
            const double segmentStart = std::floor(t / segmentTicks) * segmentTicks;
            const double noteEnd = event->noteOffObject->message.getTimeStamp();
            // A note must end by the last tick of its own segment. The only exception is a note in
            // the final segment that is held until the lift.
            if (noteEnd != lift || segmentStart != end - segmentTicks) // the final chord rings on
            {
                EXPECT_LE(noteEnd, segmentStart + segmentTicks - 1) << "note at " << t;
            }
            EXPECT_LT(t, end);
        }
    }
    // A piece has notes exactly when its length is positive: zero beats gives none, and any
    // positive length gives at least one.
    EXPECT_EQ(notes > 0, beats > 0);
    if (closes)
    {
        EXPECT_GT(slowing, 0);
        EXPECT_GT(lift, end);
        // The second-to-last event is the lift, because end-of-track is the last event; the lift
        // must be pedal value 0 at the track's end time.
        const juce::MidiMessage& last = track.getEventPointer(track.getNumEvents() - 2)->message;
        EXPECT_TRUE(last.isControllerOfType(64) && last.getControllerValue() == 0 && last.getTimeStamp() == lift)
            << "the pedal's lift ends the piece";
    }
}
}

TEST(Piece, EveryPieceReadsBackAsPromised)
{
    ScratchFolder folder;
    const struct
    {
        std::vector<std::string> options;
        int beats;
        const char* seed;
        std::optional<int> fifths; // of a key asked for
    } cases[] = {{{}, 0, "3", {}},
                 {{}, 1, "1", {}},
                 {{}, 1, "0", {}},
                 {{}, 2, "-1", {}},
                 {{}, 8, "42", {}},
                 {{}, 30, "2026", {}},
                 {{}, 100, "777", {}},
                 {{"--ending"}, 0, "3", {}},
                 {{"--ending"}, 1, "1", {}},
                 {{"--ending", "--opening"}, 2, "5", {}},
                 {{"--ending", "--tempo", "40"}, 3, "6", {}},
                 {{"--opening", "--ending", "--key", "Ab", "--tempo", "240"}, 32, "42", -4},
                 {{"--opening", "--key", "G"}, 16, "7", 1},
                 {{"--key=Gb", "--form", "AB"}, 4, "2", -6}};
    for (const auto& c : cases)
    {
        // A case is treated as a closing piece only when "--ending" appears among its options.
        const bool ending = std::find(c.options.begin(), c.options.end(), "--ending") != c.options.end();
        SCOPED_TRACE(testing::Message() << "beats " << c.beats << ", seed " << c.seed << (ending ? ", ending" : ""));
        std::optional<Label> label;
        // Only pieces made with options carry the opening name, meter, key and text events; a case
        // with no options is checked without a label.
        if (!c.options.empty())
        {
            label = Label{c.fifths, ""};
            for (const std::string& option : c.options)
                label->line += option + " ";
            const std::string beats = std::to_string(c.beats);
            // This builds the expected command line: each option followed by a space, then the
            // path, length and seed that compose passes.
            label->line += (folder / ("piece-" + beats + "-" + c.seed + ".mid")).string() + " " + beats + " " + c.seed;
        }
        expectWellFormedPiece(compose(folder, c.beats, c.seed, c.options), c.beats, ending, label);
    }
}

TEST(Piece, SameArgumentsGiveTheSameBytes)
{
    ScratchFolder folder;
    const std::string first = compose(folder, 50, "99");
    // Equal arguments must give identical bytes, and changing only the seed from 99 to 98 must
    // change them.
    EXPECT_EQ(compose(folder, 50, "99"), first);
    EXPECT_NE(compose(folder, 50, "98"), first);
}

// Golden files are named seed<seed>-beats<N>.mid; remake them with
// tests/program/remake-golden after an intended change of the music.
TEST(Piece, GoldenFilesAreComposedAgainByteForByte)
{
    ScratchFolder folder;
    // The first group is the seed, which may be negative, and the second is the number of beats;
    // each golden file is composed again with no options.
    const int checked = forEachGoldenFile(std::regex("seed(-?[0-9]+)-beats([0-9]+)\\.mid"),
                                          [&](const fs::path& path, const std::smatch& match) {
        EXPECT_EQ(compose(folder, std::stoi(match[2].str()), match[1].str()), fileContent(path))
            << path.filename() << " changed; if the music changed on purpose, run tests/program/remake-golden";
    });
    // Requiring at least four matches makes an empty or misplaced golden folder fail instead of
    // passing with nothing checked.
    EXPECT_GE(checked, 4);
}
