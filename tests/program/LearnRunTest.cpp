// Runs with --learn: files that cannot be learned stop the run before
// anything is written; learned files compose the same bytes every time, with
// the other options.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include <juce_audio_basics/juce_audio_basics.h>

#include "RunProgram.h"

namespace fs = std::filesystem;

namespace
{
const std::string templateFile = PALIMORA_TEMPLATE_MID;
const std::string minorFile = PALIMORA_MINOR_MID; // a performance in C minor

// A file of format 0 at 480 ticks to the quarter: its time signature, then
// eight segments of one chord each (C F G C, twice, moved up `key`
// semitones), each struck `late` ticks into its segment and held to its end.
std::string chordFile(std::uint8_t numerator, std::uint8_t denominatorPower, char late = 0, int key = 0)
{
    std::string track{'\0', '\xFF', '\x58', '\x04', static_cast<char>(numerator),
                      static_cast<char>(denominatorPower), '\x18', '\x08'};
    const int chords[4][3] = {{48, 64, 67}, {53, 65, 69}, {55, 62, 71}, {48, 64, 67}};
    const int held = 960 - late;
    for (int s = 0; s < 8; ++s)
    {
        for (int i = 0; i < 3; ++i)
            track += {i == 0 ? late : '\0', '\x90', static_cast<char>(chords[s % 4][i] + key), '\x50'};
        track += {static_cast<char>(0x80 | held >> 7), static_cast<char>(held & 0x7F)};
        for (int i = 0; i < 3; ++i)
        {
            if (i > 0)
                track += '\0';
            track += {'\x80', static_cast<char>(chords[s % 4][i] + key), '\0'};
        }
    }
    track += {'\0', '\xFF', '\x2F', '\0'};
    const auto size = static_cast<std::uint32_t>(track.size());
    std::string file{"MThd\0\0\0\6\0\0\0\1\1\xE0MTrk", 18};
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>(size >> shift);
    return file + track;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Refusal
{
    const char* name;
    std::string bytes; // the file's content; empty: no file there
    std::string error; // after "Error: cannot learn PATH: "
};

TEST(LearnRun, FilesThatCannotBeLearnedStopTheRunBeforeAnythingIsWritten)
{
    ScratchFolder folder;
    const Refusal refusals[] = {
        {"text.mid", "not music at all", "it is not a MIDI file!"},
        {"cut.mid", chordFile(4, 2).substr(0, 60), "it is truncated!"},
        {"waltz.mid", chordFile(3, 2),
         "it is in 3/4, and only meters whose bars hold whole two-beat segments (2/4, 4/4, 2/2, 6/4) are learned!"},
        {"short.mid", chordFile(4, 2).substr(0, 22) + std::string("\0\x90\x3C\x40\x01\x80\x3C\0\0\xFF\x2F\0", 12),
         "it has 1 two-beat segment with notes, and at least 4 are needed!"},
        {"missing.mid", "", "it cannot be read (No such file or directory)!"},
    };
    for (const Refusal& refusal : refusals)
    {
        const fs::path learned = folder / refusal.name;
        std::string bytes = refusal.bytes;
        if (std::string(refusal.name) == "short.mid")
            bytes[21] = 12; // the track's length
        if (!bytes.empty())
            writeFile(learned, bytes);
        const ProgramRun run = runPalimora({"--learn", templateFile, "--learn", learned.string(), "--score",
                                            (folder / "piece.musicxml").string(), (folder / "piece.mid").string(),
                                            "4", "1"});
        EXPECT_EQ(run.output, banner + "Error: cannot learn " + learned.string() + ": " + refusal.error + "\n")
            << refusal.name;
        EXPECT_EQ(run.status, 255) << refusal.name;
        EXPECT_FALSE(fs::exists(folder / "piece.mid")) << refusal.name;
        EXPECT_FALSE(fs::exists(folder / "piece.musicxml")) << refusal.name;
    }
}

TEST(LearnRun, AFileOverTheLimitIsRefusedUnread)
{
    ScratchFolder folder;
    const fs::path big = folder / "big.mid";
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, 4 * 1024 * 1024 + 1);
    const ProgramRun run = runPalimora({"--learn", big.string(), (folder / "piece.mid").string(), "4", "1"});
    EXPECT_EQ(run.output,
              banner + "Error: cannot learn " + big.string() + ": it is larger than the 4 MiB a learned file may have!\n");
    EXPECT_EQ(run.status, 255);
    EXPECT_FALSE(fs::exists(folder / "piece.mid"));
}

TEST(LearnRun, TheSameFilesAndArgumentsGiveTheSameBytes)
{
    ScratchFolder folder;
    const fs::path mine = folder / "mine.mid";
    writeFile(mine, chordFile(2, 1)); // 2/2
    // Each run writes "piece.mid" from a folder of its own: a file tells the
    // command line that made it.
    const auto compose = [&](const std::string& run, std::vector<std::string> options)
    {
        RunSettings settings;
        settings.folder = folder / run;
        fs::create_directory(settings.folder);
        options.insert(options.end(), {"--opening", "--ending", "--key", "D", "piece.mid", "16", "3"});
        EXPECT_EQ(runPalimora(options, settings).status, 0) << run;
        return fileContent(settings.folder / "piece.mid");
    };
    const std::string first = compose("first", {"--learn", mine.string(), "--learn", templateFile});
    EXPECT_EQ(compose("again", {"--learn", mine.string(), "--learn", templateFile}), first);
    // The files in another order are another template, and learning is not
    // composing from the built-in template.
    EXPECT_NE(compose("swapped", {"--learn", templateFile, "--learn", mine.string()}), first);
    EXPECT_NE(compose("built-in", {}), first);
}

TEST(LearnRun, ManyPiecesAreEachTheSingleRunsPiece)
{
    ScratchFolder folder;
    const ProgramRun many = runPalimora({"-q", "--learn", templateFile, "--count", "2", "--score",
                                         (folder / "s.musicxml").string(), (folder / "p.mid").string(), "8", "10"});
    ASSERT_EQ(many.status, 0) << many.output;
    // The second piece's seed follows the first's by the step of --count.
    const std::string second = std::to_string(static_cast<std::int32_t>(10u + 3262967023u));
    for (const auto& [piece, seed] : {std::pair{"p-1.mid", "10"}, {"p-2.mid", second.c_str()}})
    {
        const ProgramRun one = runPalimora({"-q", "--learn", templateFile, (folder / "one.mid").string(), "8", seed});
        ASSERT_EQ(one.status, 0);
        EXPECT_EQ(fileContent(folder / piece), fileContent(folder / "one.mid")) << piece;
    }
    EXPECT_NE(fileContent(folder / "s-2.musicxml").find("<harmony"), std::string::npos);
}

TEST(LearnRun, NotesOffTheBeatGridAreLearnedWithAWarning)
{
    ScratchFolder folder;
    // Every chord struck an eighth of a beat late.
    const std::string bytes = chordFile(4, 2, 60);
    const fs::path loose = folder / "loose.mid";
    writeFile(loose, bytes);
    RunSettings apart;
    apart.errorsApart = true;
    const ProgramRun run = runPalimora({"--learn", loose.string(), (folder / "piece.mid").string(), "4", "1"}, apart);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.errors.find("palimora: warning: " + loose.string() + ": "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("% of its notes start off its beat grid"), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::exists(folder / "piece.mid"));
}

// The note numbers a MIDI file strikes, in order, and its track name.
struct Struck
{
    std::vector<int> notes;
    std::string name;
};

Struck struckIn(const std::string& bytes)
{
    juce::MidiFile file;
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    EXPECT_TRUE(file.readFrom(stream));
    Struck struck;
    if (file.getNumTracks() > 0)
        for (const auto* event : *file.getTrack(0))
        {
            const juce::MidiMessage& m = event->message;
            if (m.isNoteOn())
                struck.notes.push_back(m.getNoteNumber());
            else if (m.isTrackNameEvent())
                struck.name = m.getTextFromTextMetaEvent().toStdString();
        }
    return struck;
}

// A minor file is learned in its own mode: --key names the minor key the
// piece sounds in, and a major key is refused, before anything is written,
// as for a style in minor. (The key once moved the learned piece from its
// relative major, so "--key D" played B minor under a title of D minor.)
TEST(LearnRun, AMinorFileTakesMinorKeysAndSoundsInTheKeyNamed)
{
    ScratchFolder folder;
    const auto compose = [&](const std::string& key, const std::string& learned)
    {
        const fs::path out = folder / (fs::path(learned).stem().string() + "-" + key + ".mid");
        const ProgramRun run = runPalimora({"-q", "--learn", learned, "--key", key, out.string(), "16", "5"});
        return std::pair{run, fs::exists(out) ? fileContent(out) : std::string()};
    };
    const auto [home, homeBytes] = compose("Cm", minorFile);
    ASSERT_EQ(home.status, 0) << home.output;
    const Struck inC = struckIn(homeBytes);
    ASSERT_FALSE(inC.notes.empty());

    const struct
    {
        const char* key;
        int semitones; // from C minor
        const char* title;
    } keys[] = {{"Dm", 2, "Piece in D minor"}, {"Am", -3, "Piece in A minor"}, {"F#m", 6, "Piece in F# minor"}};
    for (const auto& c : keys)
    {
        const auto [run, bytes] = compose(c.key, minorFile);
        ASSERT_EQ(run.status, 0) << c.key << run.output;
        const Struck moved = struckIn(bytes);
        EXPECT_EQ(moved.name, c.title) << c.key;
        ASSERT_EQ(moved.notes.size(), inC.notes.size()) << c.key;
        for (std::size_t i = 0; i < moved.notes.size(); ++i)
            ASSERT_EQ(moved.notes[i], inC.notes[i] + c.semitones) << c.key << " note " << i;
    }

    const struct
    {
        const char* key;
        const std::string& file;
        const char* error;
    } refused[] = {
        {"D", minorFile,
         "Error: the music learned from your files is in a minor key: --key takes a minor key such as Am, C#m or "
         "Ebm, not a major one!"},
        {"Dm", templateFile,
         "Error: the music learned from your files is in a major key: --key takes a major key such as C, D or Bb, "
         "not a minor one!"},
    };
    for (const auto& c : refused)
    {
        const auto [run, bytes] = compose(c.key, c.file);
        EXPECT_EQ(run.status, 255) << c.key;
        EXPECT_NE(run.output.find(c.error), std::string::npos) << c.key << run.output;
        EXPECT_TRUE(bytes.empty()) << c.key;
    }
}

// A drawn key moves a learned file from its own register, from a major third
// down to a fifth up, as the built-in pieces are moved from the built-in
// performance's, and names the piece by the key it sounds in. (A file in F
// was moved down a fourth to C and then drawn down as far again, and a draw
// above C's fifth named no key of its own.)
TEST(LearnRun, DrawnKeysLieAroundTheFilesOwnRegisterAndNameThePiece)
{
    ScratchFolder folder;
    const fs::path inF = folder / "in-f.mid";
    writeFile(inF, chordFile(4, 2, 0, 5));
    const auto compose = [&](int seed, const std::vector<std::string>& key)
    {
        const fs::path out = folder / "piece.mid";
        std::vector<std::string> arguments{"-q", "--learn", inF.string(), "--tempo", "100"};
        arguments.insert(arguments.end(), key.begin(), key.end());
        arguments.insert(arguments.end(), {out.string(), "8", std::to_string(seed)});
        const ProgramRun run = runPalimora(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        return struckIn(fileContent(out));
    };
    const char* const keyAbove[12] = {"F", "F#", "G", "Ab", "A", "Bb", "B", "C", "Db", "D", "Eb", "E"};
    std::set<int> moves;
    for (int seed = 1; seed <= 12; ++seed)
    {
        const Struck drawn = compose(seed, {});
        const Struck own = compose(seed, {"--key", "F"}); // the file's own register
        ASSERT_FALSE(own.notes.empty()) << seed;
        ASSERT_EQ(drawn.notes.size(), own.notes.size()) << seed;
        const int moved = drawn.notes[0] - own.notes[0];
        for (std::size_t i = 0; i < own.notes.size(); ++i)
            ASSERT_EQ(drawn.notes[i] - own.notes[i], moved) << seed << " note " << i;
        EXPECT_GE(moved, -4) << seed;
        EXPECT_LE(moved, 7) << seed;
        EXPECT_EQ(drawn.name, std::string("Piece in ") + keyAbove[(moved + 12) % 12] + " major") << seed;
        moves.insert(moved);
    }
    EXPECT_GE(moves.size(), 6u); // the seeds draw keys all round
}
}
