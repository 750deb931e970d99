// Option lines run as a user types them: what each prints where, its status,
// and what it does to the files; and what each option does to the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MajorKeys.h"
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
         banner + "Error: --key takes C, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb or B, not \"H\"!\n" + usage, false, "",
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
         {"new-1.mid", "new-2.mid", "new-3.mid", "new.tsv"}},
        {{"new.mid", "2", "1", "--count", "2", "--score", "s.xml"}, 0,
         banner + "Files saved: 2 of 2, new-1.mid to new-2.mid\nFiles saved: 2 of 2, s-1.xml to s-2.xml\n", false, "",
         {"new-1.mid", "new-2.mid", "s-1.xml", "s-2.xml", "new.tsv"}},
        {{"box.mid", "2", "1", "--count", "3"}, 255,
         banner + "Error: cannot write box-2.mid!\nFiles saved: 2 of 3, box-1.mid to box-3.mid\n", false,
         "palimora: box-2.mid: Is a directory\n", {"box-1.mid", "box-3.mid", "box.tsv"}},
        {{"--count", "2", "-", "2", "1"}, 255, "", false,
         banner + "Error: --count writes files, not standard output (-)!\n", {}},
        // A closed standard output stands on /dev/null, read-only: data
        // named so does not go through it, and the pieces are written.
        {{"--count", "2", "null.mid", "2", "1"}, 0, "", false,
         banner + "Files saved: 2 of 2, null-1.mid to null-2.mid\n", {"null-1.mid", "null-2.mid", "null.tsv"}, false,
         true},
        {{"--count", "2", "-", "2", "1"}, 255, "", false,
         banner + "Error: --count writes files, not standard output (-)!\n", {}, false, true},
        // Slips that used to destroy a file: the score's name forgotten, so
        // that the MIDI file's name was taken for it (old.mid replaced by
        // MusicXML); a SoundFont's name forgotten, so that --audio was taken
        // for it and the audio's name for the MIDI file.
        {{"--score", "old.mid", "8", "42"}, 255,
         banner + "Error: --score writes .musicxml, .xml or .mxl files, not old.mid!\n", false, "", {}},
        {{"--score", "s.pdf", "new.mid", "2", "1"}, 255,
         banner + "Error: --score writes .musicxml, .xml or .mxl files, not s.pdf!\n", false, "", {}},
        {{"--audio", "new.mid", "old.mid", "2", "1"}, 255,
         banner + "Error: --audio writes .wav, .flac, .ogg or .oga files, not new.mid!\n", false, "", {}},
        {{"--soundfont", "--audio", "old.mid", "new.mid", "8", "1"}, 255,
         banner + "Error: --soundfont needs a value, not the option --audio (write --soundfont=--audio if that is the "
                  "value)!\n" + usage,
         false, "", {}},
        // Any letter case names a kind of file.
        {{"-q", "--score", "S.MXL", "new.mid", "2", "1"}, 0, "", false, "", {"new.mid", "S.MXL"}},
        // Smaller slips: an empty name, a SoundFont without audio, one piece
        // of --count, --count into standard output, a folder that is not there.
        {{""}, 255, banner + "Error: the MIDI file's name is empty!\n", false, "", {}},
        {{"--score=", "new.mid"}, 255, banner + "Error: the score's name is empty!\n", false, "", {}},
        {{"-q", "--soundfont", "x.sf2", "new.mid", "2", "1"}, 0, "", false,
         "palimora: warning: --soundfont is ignored without --audio\n", {"new.mid"}},
        {{"--count", "1", "new.mid", "2", "1"}, 0, banner + "Files saved: 1 of 1, new.mid\n", false, "",
         {"new.mid", "new.tsv"}},
        {{"--count", "1", "-", "2", "1"}, 255, "", false,
         banner + "Error: --count writes files, not standard output (-)!\n", {}},
        {{"--count", "2", "missing/new.mid", "2", "1"}, 255, banner + "Error: cannot write missing/new-1.mid!\n", false,
         "palimora: missing/new-1.mid: No such file or directory\n", {}},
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

namespace
{
// One line of a run's manifest, file to other files.
struct ManifestRow
{
    std::string file, seed, key, tempo, bars, others;
};

std::vector<ManifestRow> manifestRows(const fs::path& path)
{
    std::istringstream in(fileContent(path));
    std::vector<ManifestRow> rows;
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "file\tseed\tkey\ttempo\tbars\tother files");
    while (std::getline(in, line))
    {
        ManifestRow row;
        std::istringstream fields(line);
        for (std::string* field : {&row.file, &row.seed, &row.key, &row.tempo, &row.bars, &row.others})
            std::getline(fields, *field, '\t');
        rows.push_back(row);
    }
    return rows;
}

// The command line a score shows.
std::string scoreCommand(const fs::path& path)
{
    std::smatch match;
    const std::string text = fileContent(path);
    std::regex_search(text, match, std::regex("<miscellaneous-field name=\"command\">([^<]*)<"));
    return match[1].str();
}
}

// Piece k of --count K is, byte for byte, the single run of its seed, and so
// is its score, whose page shows that single run's line. The manifest beside
// the pieces names each one's seed, from the one given, or the clock's, which
// is printed; the seeds of neighbours are far apart, and they wrap past -1
// (the largest unsigned seed).
TEST(OptionLine, ManyPiecesAreTheSingleRunsOfTheirSeeds)
{
    ScratchFolder many, single;
    const ProgramRun run = runIn(many.path, {"--ending", "--count", "3", "--score", "s.musicxml", "p.mid", "3"});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    std::smatch seed;
    ASSERT_TRUE(std::regex_search(run.output, seed, std::regex("\nSeed: (-?[0-9]+)\n$"))) << run.output;
    const std::vector<ManifestRow> rows = manifestRows(many / "p.tsv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].seed, seed[1].str());
    std::set<std::int64_t> seeds;
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        const std::string n = std::to_string(k + 1);
        SCOPED_TRACE(n);
        EXPECT_EQ(rows[k].file, "p-" + n + ".mid");
        EXPECT_EQ(rows[k].others, "s-" + n + ".musicxml");
        EXPECT_EQ(rows[k].bars, "3");
        seeds.insert(std::stoll(rows[k].seed));
        ASSERT_EQ(runIn(single.path, {"--ending", "--score", "s-" + n + ".musicxml", "p-" + n + ".mid", "3",
                                      rows[k].seed})
                      .status,
                  0);
        for (const std::string& name : {"p-" + n + ".mid", "s-" + n + ".musicxml"})
        {
            SCOPED_TRACE(name);
            EXPECT_GT(fileContent(many / name).size(), 100u);
            EXPECT_EQ(fileContent(many / name), fileContent(single / name));
        }
        // The manifest's key and tempo are the piece's.
        const std::string score = fileContent(many / ("s-" + n + ".musicxml"));
        const std::string key =
            std::regex_replace(std::regex_replace(rows[k].key, std::regex("b$"), "\u266d"), std::regex("#"), "\u266f");
        EXPECT_NE(score.find("Piece in " + key + " major"), std::string::npos) << rows[k].key;
    }
    EXPECT_EQ(seeds.size(), 3u);
    EXPECT_GT(std::abs(*seeds.rbegin() - *seeds.begin()), 1000) << "neighbours are far apart";

    ASSERT_EQ(runIn(many.path, {"--count", "2", "w.mid", "2", "-1"}).status, 0);
    const std::vector<ManifestRow> wrapped = manifestRows(many / "w.tsv");
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].seed, "-1");
    ASSERT_EQ(runIn(single.path, {"w-2.mid", "2", wrapped[1].seed}).status, 0);
    EXPECT_EQ(fileContent(many / "w-2.mid"), fileContent(single / "w-2.mid"));
    EXPECT_NE(fileContent(many / "w-1.mid"), fileContent(many / "w-2.mid"));
}

// Every path of a piece of many is numbered in the command line its score
// shows, wherever and however its option was typed; a single run's score
// shows the seed it used, also one drawn from the clock, and the version.
TEST(OptionLine, EachScoreShowsTheLineThatMakesItsPiece)
{
    ScratchFolder folder;
    ASSERT_EQ(runIn(folder.path, {"--count", "2", "--audio", "a.wav", "--score=s.musicxml", "p.mid", "2", "1"}).status,
              0);
    const std::vector<ManifestRow> rows = manifestRows(folder / "p.tsv");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].others, "s-2.musicxml a-2.wav");
    EXPECT_EQ(scoreCommand(folder / "s-2.musicxml"),
              "palimora --audio a-2.wav --score=s-2.musicxml p-2.mid 2 " + rows[1].seed);

    const ProgramRun clock = runIn(folder.path, {"--score", "n.musicxml", "n.mid", "2"});
    ASSERT_EQ(clock.status, 0);
    std::smatch seed;
    ASSERT_TRUE(std::regex_search(clock.output, seed, std::regex("\nSeed: (-?[0-9]+)\n$"))) << clock.output;
    EXPECT_EQ(scoreCommand(folder / "n.musicxml"), "palimora --score n.musicxml n.mid 2 " + seed[1].str());
    EXPECT_NE(fileContent(folder / "n.musicxml").find("<software>Palimora " PALIMORA_VERSION "</software>"),
              std::string::npos);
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
    const ProgramRun file = runIn(folder.path, {"piece.mid", "2", "1"});
    ASSERT_EQ(file.status, 0);
    for (const char* path : {"-", "/dev/stdout"})
    {
        SCOPED_TRACE(path);
        const ProgramRun run = runIn(folder.path, {path, "2", "1"});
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
    // The music: without the label a piece made with options begins with
    // (its name, meter, key and command line; see PieceTest).
    std::vector<Event> events = eventsOf(fileContent(folder / "piece.mid"));
    const auto label = std::ranges::find_if(events, [](const Event& e) {
        return !(e.bytes[0] == 0xFF && (e.bytes[1] == 0x01 || e.bytes[1] == 0x03 || e.bytes[1] == 0x58 || e.bytes[1] == 0x59));
    });
    EXPECT_EQ(label - events.begin(), options.empty() ? 0 : 4);
    events.erase(events.begin(), label);
    return events;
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

// Options mean the same wherever they stand: the same music before and
// after the path; only the command line the file carries differs.
TEST(OptionLine, OptionsAnywhereGiveTheSamePiece)
{
    ScratchFolder folder;
    ASSERT_EQ(runIn(folder.path, {"--ending", "--key", "Eb", "--score", "a.musicxml", "a.mid", "6", "3"}).status, 0);
    ASSERT_EQ(runIn(folder.path, {"b.mid", "--ending", "6", "--key=Eb", "3", "--score", "b.musicxml"}).status, 0);
    auto withoutText = [](std::vector<Event> events) {
        std::erase_if(events, [](const Event& e) { return e.bytes.size() > 1 && e.bytes[0] == 0xFF && e.bytes[1] == 1; });
        return events;
    };
    const std::vector<Event> a = eventsOf(fileContent(folder / "a.mid"));
    EXPECT_EQ(withoutText(a), withoutText(eventsOf(fileContent(folder / "b.mid"))));
    EXPECT_EQ(a.size(), withoutText(a).size() + 1) << "one text event";
    EXPECT_NE(fileContent(folder / "a.musicxml").find("<key>"), std::string::npos);
}

// The pieces of an album are unrelated in tempo and key from one to the
// next: consecutive seeds made tempos climb in a sawtooth and keys repeat.
TEST(OptionLine, NeighbouringPiecesOfManyAreUnrelatedInTempoAndKey)
{
    auto lagOneCorrelation = [](const std::vector<double>& x) {
        const std::size_t n = x.size() - 1;
        double meanA = 0, meanB = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            meanA += x[i] / n;
            meanB += x[i + 1] / n;
        }
        double product = 0, squaresA = 0, squaresB = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            product += (x[i] - meanA) * (x[i + 1] - meanB);
            squaresA += (x[i] - meanA) * (x[i] - meanA);
            squaresB += (x[i + 1] - meanB) * (x[i + 1] - meanB);
        }
        return product / std::sqrt(squaresA * squaresB);
    };
    for (const char* seed : {"1", "2026"})
    {
        SCOPED_TRACE(seed);
        ScratchFolder folder;
        ASSERT_EQ(runIn(folder.path, {"-q", "--count", "60", "a.mid", "1", seed}).status, 0);
        std::vector<double> tempos, transpositions;
        for (const ManifestRow& row : manifestRows(folder / "a.tsv"))
        {
            tempos.push_back(std::stod(row.tempo));
            const MajorKey* key = majorKeyNamed(row.key);
            ASSERT_NE(key, nullptr) << row.key;
            transpositions.push_back(key->semitones);
        }
        ASSERT_EQ(tempos.size(), 60u);
        EXPECT_LE(std::abs(lagOneCorrelation(tempos)), 0.2);
        EXPECT_LE(std::abs(lagOneCorrelation(transpositions)), 0.2);
        EXPECT_GE(std::set<double>(tempos.begin(), tempos.end()).size(), 8u) << "the tempos vary";
    }
}

// A score named in capitals is compressed as one named in small letters:
// an archive holding the score, not plain MusicXML under an archive's name.
TEST(OptionLine, AnyLetterCaseNamesTheCompressedScore)
{
    ScratchFolder folder;
    ASSERT_EQ(runIn(folder.path, {"--score", "S.MXL", "a.mid", "2", "1"}).status, 0);
    const std::string archive = fileContent(folder / "S.MXL");
    EXPECT_EQ(archive.substr(0, 4), std::string("PK\x03\x04"));
    EXPECT_NE(archive.find("score.musicxml"), std::string::npos);
}
