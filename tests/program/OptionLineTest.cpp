// Option lines run as a user types them: what each prints where, its status,
// and what it does to the files; and what each option does to the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MusicalClock.h"
#include "OptionTable.h"
#include "RunProgram.h"

namespace fs = std::filesystem;

namespace
{
const std::string usage = "usage: palimora [OPTION]... outfile.mid [Nbeats] [randomSeed]\n";

// Runs the program in `folder` with standard output and standard error kept
// apart; standard output is a terminal when `terminal` is set, and closed
// when `outputClosed` is.
ProgramRun runIn(const fs::path& folder, const std::vector<std::string>& arguments, bool terminal = false,
                 bool outputClosed = false)
{
    return runPalimora(arguments, {folder, true, terminal, outputClosed});
}

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct LineCase
{
    std::vector<std::string> arguments;
    int status;
    std::string out;               // standard output, exactly, or its start when outStarts
    bool outStarts;
    std::string err;               // standard error, exactly
    std::set<std::string> written; // files the run leaves besides old.mid and box-2.mid
    bool terminal = false;         // standard output is a terminal
    bool outputClosed = false;     // standard output is closed
};
}

// Every folder starts with old.mid holding "old", an empty folder box-2.mid
// and null.mid, a link to /dev/null; a refused line leaves them so and writes nothing else (but for
// a MIDI file saved before its score failed, and the other pieces of many).
TEST(OptionLine, StatusLinesOnEachStreamAndFiles)
{
    const std::string saved = banner + "File saved: ";
    const std::string help = banner + usage + "\n";
    const std::string unknown = banner + "Error: unknown option --bogus!\n" + usage;
    const std::string version = "palimora " PALIMORA_VERSION "\n";
    const std::string xml = "<?xml";
    const LineCase cases[] = {
        {{"--help"}, 0, help, true, "", {}},
        {{"--help", "old.mid", "8", "1"}, 0, help, true, "", {}},
        {{"-h"}, 0, help, true, "", {}},
        {{"--version"}, 0, version, false, "", {}},
        {{"-V"}, 0, version, false, "", {}},
        // An option after the path is an option, not a number: it used to be
        // read as Nbeats 0 and replace the old piece with an empty one.
        {{"old.mid", "--help"}, 0, help, true, "", {}},
        {{"old.mid", "8", "1", "-h"}, 0, help, true, "", {}},
        {{"old.mid", "8", "1", "-V"}, 0, version, false, "", {}},
        {{"--bogus", "old.mid", "8", "1"}, 255, unknown, false, "", {}},
        {{"old.mid", "8", "1", "--bogus"}, 255, unknown, false, "", {}},
        {{"old.mid", "-x"}, 255, banner + "Error: unknown option -x!\n" + usage, false, "", {}},
        {{"--key"}, 255, banner + "Error: --key needs a value!\n" + usage, false, "", {}},
        {{"old.mid", "8", "1", "--key"}, 255, banner + "Error: --key needs a value!\n" + usage, false, "", {}},
        {{"--key", "H", "old.mid", "8", "1"}, 255,
         banner + "Error: --key takes C, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb or B, or a minor key such as Am, C#m or Ebm, not \"H\"!\n" + usage, false, "",
         {}},
        {{"--tempo", "300", "old.mid"}, 255,
         banner + "Error: --tempo takes a whole number from 40 to 240, not \"300\"!\n" + usage, false, "", {}},
        {{"--ending=1", "old.mid"}, 255, banner + "Error: --ending takes no value!\n" + usage, false, "", {}},
        {{"old.mid", "--count", "0"}, 255,
         banner + "Error: --count takes a whole number from 1 to 2147483647, not \"0\"!\n" + usage, false, "", {}},
        {{"--ending", "old.mid", "559240", "1"}, 255, banner + "Error: Nbeats must be at most 559239!\n", false, "",
         {}},
        {{"--opening"}, 255, banner + usage, false, "", {}},
        {{"--"}, 255, banner + usage, false, "", {}},
        {{"-q"}, 255, usage, false, "", {}},
        // Options before or after the path and the numbers.
        {{"--opening", "--ending", "--key", "D", "--tempo", "96", "new.mid", "4", "42"}, 0, saved + "new.mid\n", false,
         "", {"new.mid"}},
        {{"new.mid", "4", "42", "--opening", "--ending", "--key", "D", "--tempo", "96"}, 0, saved + "new.mid\n", false,
         "", {"new.mid"}},
        {{"new.mid", "--key", "D", "2", "42"}, 0, saved + "new.mid\n", false, "", {"new.mid"}},
        {{"new.mid", "2", "1", "--ending", "-q"}, 0, "", false, "", {"new.mid"}},
        {{"--ending", "--", "-dash.mid", "2", "1"}, 0, saved + "-dash.mid\n", false, "", {"-dash.mid"}},
        {{"--", "--help", "1", "1"}, 0, saved + "--help\n", false, "", {"--help"}},
        {{"./-x.mid", "1", "1"}, 0, saved + "./-x.mid\n", false, "", {"-x.mid"}},
        {{"new.mid", "2", "-1"}, 0, saved + "new.mid\n", false, "", {"new.mid"}}, // "-" and digits: a number
        // Nothing silently lost: how a number was read, and what was ignored.
        {{"new.mid", "2abc", "1e3"}, 0, saved + "new.mid\n", false,
         "palimora: warning: Nbeats \"2abc\" read as 2\npalimora: warning: randomSeed \"1e3\" read as 1\n",
         {"new.mid"}},
        {{"new.mid", "2", "1", "x", "--", "-y"}, 0, saved + "new.mid\n", false,
         "palimora: warning: extra argument \"x\" ignored\npalimora: warning: extra argument \"-y\" ignored\n",
         {"new.mid"}},
        {{"missing/new.mid", "2", "1"}, 255, banner + "Error: cannot write missing/new.mid!\n", false,
         "palimora: missing/new.mid: No such file or directory\n", {}},
        // A folder that takes no new file, whoever runs the test (root writes
        // into a folder of mode 555).
        {{"/sys/new.mid", "2", "1"}, 255, banner + "Error: cannot write /sys/new.mid!\n", false,
         "palimora: /sys/new.mid: Permission denied\n", {}},
        // The score is saved after the MIDI file; a score path that cannot be
        // written leaves the MIDI file saved, a folder is refused before composing.
        {{"--score", "new.musicxml", "new.mid", "2", "1"}, 0, saved + "new.mid\n" + "File saved: new.musicxml\n", false,
         "", {"new.mid", "new.musicxml"}},
        {{"new.mid", "2", "1", "--score=new.musicxml", "--ending"}, 0,
         saved + "new.mid\n" + "File saved: new.musicxml\n", false, "", {"new.mid", "new.musicxml"}},
        {{"--score", "missing/new.musicxml", "new.mid", "2", "1"}, 255,
         saved + "new.mid\nError: cannot write missing/new.musicxml!\n", false,
         "palimora: missing/new.musicxml: No such file or directory\n", {"new.mid"}},
        {{"-q", "new.mid", "1", "1", "--score", "missing/new.musicxml"}, 255,
         "Error: cannot write missing/new.musicxml!\n", false,
         "palimora: missing/new.musicxml: No such file or directory\n", {"new.mid"}},
        {{"--score", ".", "new.mid", "2", "1"}, 255, banner + "Error: cannot write .!\n", false,
         "palimora: .: Is a directory\n", {}},
        {{"--score"}, 255, banner + "Error: --score needs a value!\n" + usage, false, "", {}},
        // A score at the MIDI file's own path would replace the piece: refused,
        // by name or through another spelling of the same file.
        {{"--score", "old.mid", "old.mid", "2", "1"}, 255, banner + "Error: --score names the MIDI file old.mid!\n",
         false, "", {}},
        {{"--score", "./new.mid", "new.mid", "2", "1"}, 255, banner + "Error: --score names the MIDI file new.mid!\n",
         false, "", {}},
        // Console lines never mix with data: when the score (or the piece) is
        // standard output, they go to standard error.
        {{"new.mid", "2", "1", "--score", "-"}, 0, xml, true, saved + "new.mid\nFile saved: -\n", {"new.mid"}},
        {{"new.mid", "2", "1", "--score", "/dev/stdout"}, 0, xml, true, saved + "new.mid\nFile saved: /dev/stdout\n",
         {"new.mid"}},
        {{"-", "2", "1", "--score", "-"}, 255, "", false, banner + "Error: --score names the MIDI file -!\n", {}},
        // No data on a terminal: refused before composing.
        {{"-", "4", "1"}, 255, "", false,
         banner + "Error: the MIDI file would go to a terminal (-): give a file name or redirect it!\n", {}, true},
        {{"new.mid", "2", "1", "--score", "/dev/stdout"}, 255, "", false,
         banner + "Error: the score would go to a terminal (/dev/stdout): give a file name or redirect it!\n", {},
         true},
        {{"new.mid", "2", "1"}, 0, saved + "new.mid\n", false, "", {"new.mid"}, true},
        // Many pieces: numbered names, one line for each kind of file; a file
        // that cannot be written is named and the others are still written.
        {{"--count", "3", "new.mid", "2", "1"}, 0, banner + "Files saved: 3 of 3, new-1.mid to new-3.mid\n", false, "",
         {"new-1.mid", "new-2.mid", "new-3.mid"}},
        {{"new.mid", "2", "1", "--count", "2", "--score", "s.xml"}, 0,
         banner + "Files saved: 2 of 2, new-1.mid to new-2.mid\nFiles saved: 2 of 2, s-1.xml to s-2.xml\n", false, "",
         {"new-1.mid", "new-2.mid", "s-1.xml", "s-2.xml"}},
        {{"box.mid", "2", "1", "--count", "3"}, 255,
         banner + "Error: cannot write box-2.mid!\nFiles saved: 2 of 3, box-1.mid to box-3.mid\n", false,
         "palimora: box-2.mid: Is a directory\n", {"box-1.mid", "box-3.mid"}},
        {{"--count", "2", "-", "2", "1"}, 255, "", false,
         banner + "Error: --count writes files, not standard output (-)!\n", {}},
        // A closed standard output stands on /dev/null, read-only: data
        // named so does not go through it, and the pieces are written.
        {{"--count", "2", "null.mid", "2", "1"}, 0, "", false,
         banner + "Files saved: 2 of 2, null-1.mid to null-2.mid\n", {"null-1.mid", "null-2.mid"}, false, true},
        {{"--count", "2", "-", "2", "1"}, 255, "", false,
         banner + "Error: --count writes files, not standard output (-)!\n", {}, false, true},
    };
    for (const LineCase& c : cases)
    {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += " " + a;
        SCOPED_TRACE(shown + (c.terminal ? " (on a terminal)" : "") + (c.outputClosed ? " (output closed)" : ""));
        ScratchFolder folder;
        { std::ofstream(folder / "old.mid") << "old"; }
        fs::create_directory(folder / "box-2.mid");
        fs::create_symlink("/dev/null", folder / "null.mid");
        const ProgramRun run = runIn(folder.path, c.arguments, c.terminal, c.outputClosed);
        EXPECT_EQ(run.status, c.status);
        if (c.outStarts)
            EXPECT_EQ(run.output.substr(0, c.out.size()), c.out);
        else
            EXPECT_EQ(run.output, c.terminal ? std::regex_replace(c.out, std::regex("\n"), "\r\n") : c.out);
        EXPECT_EQ(run.errors, c.err);
        EXPECT_EQ(fileContent(folder / "old.mid"), "old");
        std::set<std::string> expected = c.written;
        expected.insert({"old.mid", "box-2.mid", "null.mid"});
        EXPECT_EQ(filesIn(folder.path), expected);
    }
}

// Options mean the same wherever they stand: the same bytes before and
// after the path.
TEST(OptionLine, OptionsAnywhereGiveTheSamePiece)
{
    ScratchFolder folder;
    ASSERT_EQ(runIn(folder.path, {"--ending", "--key", "Eb", "--score", "a.musicxml", "a.mid", "6", "3"}).status, 0);
    ASSERT_EQ(runIn(folder.path, {"b.mid", "--ending", "6", "--key=Eb", "3", "--score", "b.musicxml"}).status, 0);
    EXPECT_EQ(fileContent(folder / "a.mid"), fileContent(folder / "b.mid"));
    EXPECT_NE(fileContent(folder / "a.musicxml").find("<key>"), std::string::npos);
}

// Piece k of --count K is, byte for byte, the single run of its seed, and so
// is its score, whose page shows that single run's line. The seeds count on
// from the one given, or from the clock's, which is printed; past -1 (the
// largest unsigned seed) they wrap to 0.
TEST(OptionLine, ManyPiecesAreTheSingleRunsOfTheirSeeds)
{
    ScratchFolder many, single;
    const ProgramRun run = runIn(many.path, {"--ending", "--count", "3", "--score", "s.musicxml", "p.mid", "3"});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    std::smatch seed;
    ASSERT_TRUE(std::regex_search(run.output, seed, std::regex("\nSeed: (-?[0-9]+)\n$"))) << run.output;
    const auto first = static_cast<std::uint32_t>(std::stol(seed[1].str()));
    for (std::uint32_t k = 0; k < 3; ++k)
    {
        const std::string n = std::to_string(k + 1);
        const std::string seedText = std::to_string(static_cast<std::int32_t>(first + k));
        ASSERT_EQ(runIn(single.path, {"--ending", "--score", "s-" + n + ".musicxml", "p-" + n + ".mid", "3", seedText})
                      .status,
                  0);
        for (const std::string& name : {"p-" + n + ".mid", "s-" + n + ".musicxml"})
        {
            SCOPED_TRACE(name);
            EXPECT_GT(fileContent(many / name).size(), 100u);
            EXPECT_EQ(fileContent(many / name), fileContent(single / name));
        }
    }
    ASSERT_EQ(runIn(many.path, {"--count", "2", "w.mid", "2", "-1"}).status, 0);
    ASSERT_EQ(runIn(single.path, {"w-2.mid", "2", "0"}).status, 0);
    EXPECT_EQ(fileContent(many / "w-2.mid"), fileContent(single / "w-2.mid"));
    EXPECT_NE(fileContent(many / "w-1.mid"), fileContent(many / "w-2.mid"));
}

// The help names every option of the table, its short form and what it
// takes, and the program takes each of them after the path as before it.
TEST(OptionLine, HelpTellsEveryOption)
{
    ScratchFolder folder;
    const ProgramRun run = runIn(folder.path, {"--help"});
    EXPECT_NE(run.output.find("-- ends"), std::string::npos);
    for (const OptionRow& row : optionTable())
    {
        std::string synopsis = "    ";
        if (row.letter != 0)
            synopsis = {'-', row.letter, ',', ' '};
        synopsis.append(row.name);
        if (!row.valueName.empty())
            synopsis.append(" ").append(row.valueName);
        EXPECT_NE(run.output.find("\n  " + synopsis + " "), std::string::npos) << synopsis;
        EXPECT_NE(run.output.find(row.help.substr(0, 20)), std::string::npos) << row.help;
    }
}

// "-" writes the piece on standard output, exactly as /dev/stdout does, with
// the console lines on standard error.
TEST(OptionLine, DashIsStandardOutput)
{
    ScratchFolder folder;
    const ProgramRun file = runIn(folder.path, {"--ending", "piece.mid", "2", "1"});
    ASSERT_EQ(file.status, 0);
    for (const char* path : {"-", "/dev/stdout"})
    {
        SCOPED_TRACE(path);
        const ProgramRun run = runIn(folder.path, {"--ending", path, "2", "1"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, fileContent(folder / "piece.mid"));
        EXPECT_EQ(run.errors, banner + "File saved: " + path + "\n");
    }
    EXPECT_EQ(filesIn(folder.path), std::set<std::string>{"piece.mid"});
}

// Golden scores are named seed<seed>-beats<N>[-form].musicxml ("form" adds
// --opening --ending) and composed under that name in a folder of their own,
// since the score shows its command line; tests/program/remake-golden makes them.
TEST(OptionLine, GoldenScoresAreWrittenAgainByteForByte)
{
    const int checked = forEachGoldenFile(std::regex("seed(-?[0-9]+)-beats([0-9]+)(-form)?\\.musicxml"),
                                          [](const fs::path& path, const std::smatch& match) {
        ScratchFolder folder;
        std::vector<std::string> arguments;
        if (match[3].matched)
            arguments = {"--opening", "--ending"};
        const std::string score = path.filename().string();
        const std::string piece = path.stem().string() + ".mid";
        arguments.insert(arguments.end(), {"--score", score, piece, match[2].str(), match[1].str()});
        ASSERT_EQ(runIn(folder.path, arguments).status, 0) << score;
        EXPECT_EQ(fileContent(folder / score), fileContent(path))
            << score << " changed; if the score changed on purpose, run tests/program/remake-golden";
    });
    EXPECT_EQ(checked, 2);
}

namespace
{
struct Event
{
    double tick;
    std::vector<juce::uint8> bytes;
    bool operator==(const Event&) const = default;
};

std::vector<Event> eventsOf(const std::string& bytes)
{
    juce::MidiFile file;
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    EXPECT_TRUE(file.readFrom(stream));
    std::vector<Event> events;
    if (file.getNumTracks() > 0)
        for (const auto* event : *file.getTrack(0))
        {
            const juce::MidiMessage& m = event->message;
            events.push_back({m.getTimeStamp(), {m.getRawData(), m.getRawData() + m.getRawDataSize()}});
        }
    return events;
}

std::vector<Event> piece(const std::vector<std::string>& options, int beats, int seed)
{
    ScratchFolder folder;
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"piece.mid", std::to_string(beats), std::to_string(seed)});
    EXPECT_EQ(runIn(folder.path, arguments).status, 0);
    return eventsOf(fileContent(folder / "piece.mid"));
}
}

TEST(OptionLine, TheSameLineGivesTheSameBytes)
{
    ScratchFolder folder;
    const std::vector<std::string> line{"--opening", "--ending", "--key", "Eb", "--tempo", "72",
                                        "piece.mid", "12", "9"};
    ASSERT_EQ(runIn(folder.path, line).status, 0);
    const std::string first = fileContent(folder / "piece.mid");
    ASSERT_EQ(runIn(folder.path, line).status, 0);
    EXPECT_EQ(fileContent(folder / "piece.mid"), first);
}

// A key moves every note by the same interval and changes nothing else: the
// same music in the new key, D two semitones above C.
TEST(OptionLine, AKeyTransposesTheSameMusic)
{
    for (const int seed : {1, 5, 12})
    {
        SCOPED_TRACE(seed);
        const std::vector<Event> inC = piece({"--key", "C"}, 6, seed);
        const std::vector<Event> inD = piece({"--key", "D"}, 6, seed);
        const std::vector<Event> drawn = piece({}, 6, seed);
        ASSERT_EQ(inC.size(), inD.size());
        ASSERT_EQ(inC.size(), drawn.size());
        std::set<int> shifts;
        for (std::size_t i = 0; i < inC.size(); ++i)
        {
            Event moved = inC[i];
            if ((moved.bytes[0] & 0xE0) == 0x80) // a note-on or note-off
            {
                shifts.insert(drawn[i].bytes[1] - moved.bytes[1]);
                moved.bytes[1] = static_cast<juce::uint8>(moved.bytes[1] + 2);
            }
            EXPECT_EQ(moved, inD[i]) << "event " << i;
        }
        EXPECT_EQ(shifts.size(), 1u) << "the drawn key is one transposition of C";
    }
}

// A tempo changes the tempo event alone.
TEST(OptionLine, ATempoChangesOnlyTheTempo)
{
    const std::vector<Event> drawn = piece({}, 6, 3);
    const std::vector<Event> given = piece({"--tempo", "96"}, 6, 3);
    ASSERT_EQ(drawn.size(), given.size());
    EXPECT_EQ(given[0], (Event{0.0, {0xFF, 0x51, 0x03, 0x09, 0x89, 0x68}})) << "625000 microseconds a quarter";
    EXPECT_NE(drawn[0], given[0]);
    EXPECT_TRUE(std::equal(drawn.begin() + 1, drawn.end(), given.begin() + 1));
}

// The program hands the ending to the walk: with the same seed, the file is
// the same up to the last two bars (the walk's tests check many seeds).
TEST(OptionLine, AnEndingKeepsWhatComesBeforeTheLastTwoBars)
{
    for (const int beats : {3, 8})
    {
        SCOPED_TRACE(beats);
        const double closing = (beats - 2) * barTicks;
        auto before = [&](std::vector<Event> events) {
            events.erase(std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.tick >= closing; }),
                         events.end());
            return events;
        };
        const std::vector<Event> plain = piece({"--opening"}, beats, 4);
        const std::vector<Event> ended = piece({"--opening", "--ending"}, beats, 4);
        EXPECT_GT(before(plain).size(), 10u);
        EXPECT_EQ(before(ended), before(plain));
        EXPECT_NE(ended, plain);
    }
}
