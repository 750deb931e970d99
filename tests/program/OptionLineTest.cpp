// Option lines run as a user types them: what each prints where, its status,
// and what it does to the files; and what each option does to the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <juce_audio_basics/juce_audio_basics.h>

#include "OptionTable.h"
#include "RunProgram.h"

namespace fs = std::filesystem;

namespace
{
const std::string banner =
    "Palimora Software - composes piano music from a learned performance.\n"
    "Generated MIDI files are not restricted by copyright.\n\n";
const std::string usage = "usage: palimora [OPTION]... outfile.mid [Nbeats] [randomSeed]\n";

struct SeparateRun
{
    std::string out;
    std::string err;
    int status;
};

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs the program in `folder` with standard output and standard error kept
// apart. Console lines are short, so reading the piece first cannot block.
SeparateRun runIn(const fs::path& folder, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(PALIMORA_PROGRAM)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {"", "pipe failed", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PALIMORA_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    SeparateRun run{readAll(out[0]), readAll(err[0]), -1};
    if (spawned != 0)
        return {"", "spawn failed", -1};
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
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
    std::string out;           // standard output, exactly, or its start when outStarts
    bool outStarts;
    std::set<std::string> written; // files the run leaves besides old.mid
};
}

// Every folder starts with old.mid holding "old"; a refused line leaves it so
// and writes nothing else (but for a MIDI file saved before its score failed).
TEST(OptionLine, StatusOutputAndFiles)
{
    const std::string saved = banner + "File saved: ";
    const LineCase cases[] = {
        {{"--help"}, 0, banner + usage + "\n", true, {}},
        {{"--help", "old.mid", "8", "1"}, 0, banner + usage + "\n", true, {}},
        {{"--version"}, 0, "palimora " PALIMORA_VERSION "\n", false, {}},
        {{"--bogus", "old.mid", "8", "1"}, 255, banner + "Error: unknown option --bogus!\n" + usage, false, {}},
        {{"-h"}, 0, banner + usage + "\n", true, {}},
        {{"-V"}, 0, "palimora " PALIMORA_VERSION "\n", false, {}},
        // An option typed after the path is an option, not a number: the old
        // piece stays, and nothing is silently dropped.
        {{"old.mid", "--help"}, 0, banner + usage + "\n", true, {}},
        {{"new.mid", "--key", "D", "2", "42"}, 0, saved + "new.mid\n", false, {"new.mid"}},
        {{"old.mid", "8", "1", "--bogus"}, 255, banner + "Error: unknown option --bogus!\n" + usage, false, {}},
        {{"new.mid", "2", "1", "--ending", "-q"}, 0, "", false, {"new.mid"}},
        {{"-q", "new.mid", "1", "1", "--score", "missing/new.musicxml"}, 255,
         "Error: cannot write missing/new.musicxml!\n", false, {"new.mid"}},
        {{"--key"}, 255, banner + "Error: --key needs a value!\n" + usage, false, {}},
        {{"--key", "H", "old.mid", "8", "1"}, 255,
         banner + "Error: --key takes C, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb or B, not \"H\"!\n" + usage, false, {}},
        {{"--tempo", "300", "old.mid"}, 255,
         banner + "Error: --tempo takes a whole number from 40 to 240, not \"300\"!\n" + usage, false, {}},
        {{"--ending=1", "old.mid"}, 255, banner + "Error: --ending takes no value!\n" + usage, false, {}},
        {{"--ending", "old.mid", "559240", "1"}, 255, banner + "Error: Nbeats must be at most 559239!\n", false, {}},
        {{"--opening"}, 255, banner + usage, false, {}},
        {{"--"}, 255, banner + usage, false, {}},
        {{"--opening", "--ending", "--key", "D", "--tempo", "96", "new.mid", "4", "42"}, 0, saved + "new.mid\n", false,
         {"new.mid"}},
        {{"--ending", "--", "-dash.mid", "2", "1"}, 0, saved + "-dash.mid\n", false, {"-dash.mid"}},
        {{"--", "--help", "1", "1"}, 0, saved + "--help\n", false, {"--help"}},
        {{"./-x.mid", "1", "1"}, 0, saved + "./-x.mid\n", false, {"-x.mid"}},
        // The score is saved after the MIDI file; a score path that cannot be
        // written leaves the MIDI file saved, a folder is refused before composing.
        {{"--score", "new.musicxml", "new.mid", "2", "1"}, 0, saved + "new.mid\n" + "File saved: new.musicxml\n", false,
         {"new.mid", "new.musicxml"}},
        {{"--score=new.musicxml", "--ending", "new.mid", "2", "1"}, 0,
         saved + "new.mid\n" + "File saved: new.musicxml\n", false, {"new.mid", "new.musicxml"}},
        {{"--score", "missing/new.musicxml", "new.mid", "2", "1"}, 255,
         saved + "new.mid\nError: cannot write missing/new.musicxml!\n", false, {"new.mid"}},
        {{"--score", ".", "new.mid", "2", "1"}, 255, banner + "Error: cannot write .!\n", false, {}},
        {{"--score"}, 255, banner + "Error: --score needs a value!\n" + usage, false, {}},
        // A score at the MIDI file's own path would replace the piece: refused,
        // by name or through another spelling of the same file.
        {{"--score", "old.mid", "old.mid", "2", "1"}, 255, banner + "Error: --score names the MIDI file old.mid!\n",
         false, {}},
        {{"--score", "./new.mid", "new.mid", "2", "1"}, 255, banner + "Error: --score names the MIDI file new.mid!\n",
         false, {}},
        {{"new.mid", "2", "1", "--score", "new.musicxml"}, 0, saved + "new.mid\n" + "File saved: new.musicxml\n",
         false, {"new.mid", "new.musicxml"}},
    };
    for (const LineCase& c : cases)
    {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += " " + a;
        SCOPED_TRACE(shown);
        ScratchFolder folder;
        { std::ofstream(folder / "old.mid") << "old"; }
        const SeparateRun run = runIn(folder.path, c.arguments);
        EXPECT_EQ(run.status, c.status);
        if (c.outStarts)
            EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        else
            EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(fileContent(folder / "old.mid"), "old");
        std::set<std::string> expected = c.written;
        expected.insert("old.mid");
        EXPECT_EQ(filesIn(folder.path), expected);
    }
}

// The help names every option of the table, its short form and what it
// takes, and the program takes each of them after the path as before it.
TEST(OptionLine, HelpTellsEveryOption)
{
    ScratchFolder folder;
    const SeparateRun run = runIn(folder.path, {"--help"});
    EXPECT_NE(run.out.find("-- ends"), std::string::npos);
    for (const OptionRow& row : optionTable())
    {
        std::string synopsis = "    ";
        if (row.letter != 0)
            synopsis = {'-', row.letter, ',', ' '};
        synopsis.append(row.name);
        if (!row.valueName.empty())
            synopsis.append(" ").append(row.valueName);
        EXPECT_NE(run.out.find("\n  " + synopsis + " "), std::string::npos) << synopsis;
        EXPECT_NE(run.out.find(row.help.substr(0, 20)), std::string::npos) << row.help;
    }
}

// "-" writes the piece on standard output, exactly as /dev/stdout does, with
// the console lines on standard error.
TEST(OptionLine, DashIsStandardOutput)
{
    ScratchFolder folder;
    const SeparateRun file = runIn(folder.path, {"--ending", "piece.mid", "2", "1"});
    ASSERT_EQ(file.status, 0);
    for (const char* path : {"-", "/dev/stdout"})
    {
        SCOPED_TRACE(path);
        const SeparateRun run = runIn(folder.path, {"--ending", path, "2", "1"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, fileContent(folder / "piece.mid"));
        EXPECT_EQ(run.err, banner + "File saved: " + path + "\n");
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
        const double closing = (2 * beats - 4) * 1920;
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
