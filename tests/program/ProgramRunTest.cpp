// The program's console output, exit status and effect on the file system.
#include <gtest/gtest.h>

#include <regex>

#include "RunProgram.h"

namespace fs = std::filesystem;

TEST(ProgramRun, WithoutArgumentsPrintsTheUsage)
{
    // With no arguments the program prints the banner and the usage line, and exits with status
    // 255.
    const ProgramRun run = runPalimora({});
    EXPECT_EQ(run.output, banner + "usage: palimora outfile.mid [Nbeats] [randomSeed]\n");
    EXPECT_EQ(run.status, 255);
}

TEST(ProgramRun, PiecesWithoutSegmentsAreSavedAsTempoOnly)
{
    ScratchFolder folder;
    // A zero length, a negative one, text without digits and -2147483647 must all give a piece
    // with no segments.
    for (const std::string beats : {"0", "-5", "abc", "-2147483647"})
    {
        const fs::path path = folder / "piece.mid";
        const ProgramRun run = runPalimora({path.string(), beats, "1"});
        // Text without digits reads as 0, and says so on standard error.
        const std::string warning = beats == "abc" ? "palimora: warning: Nbeats \"abc\" read as 0\n" : "";
        EXPECT_EQ(run.output, banner + warning + "File saved: " + path.string() + "\n") << beats;
        EXPECT_EQ(run.status, 0) << beats;
        // Seed 1 draws tempo index 7: 605555 microseconds per quarter note.
        EXPECT_EQ(fileContent(path), std::string("MThd\0\0\0\6\0\1\0\1\3\xC0MTrk\0\0\0\x0B"
                                                 "\0\xFF\x51\3\x09\x3D\x73\0\xFF\x2F\0", 33))
            << beats;
    }
}

TEST(ProgramRun, LengthsBeyondTheLimitAreRefusedAndTouchNothing)
{
    ScratchFolder folder;
    const fs::path path = folder / "piece.mid";
    // 559241 is one past the limit of 559240. "99999999999" is too large for an int, so it
    // saturates to 2147483647 with a warning and is then refused like the others.
    for (const std::string beats : {"559241", "1073741824", "2147483647", "99999999999"})
    {
        const ProgramRun run = runPalimora({path.string(), beats, "1"});
        const std::string warning =
            beats == "99999999999" ? "palimora: warning: Nbeats \"99999999999\" read as 2147483647\n" : "";
        EXPECT_EQ(run.output, banner + warning + "Error: Nbeats must be at most 559240!\n") << beats;
        EXPECT_EQ(run.status, 255) << beats;
        // The refusal happens before the output file is opened, so the path is never created.
        EXPECT_FALSE(fs::exists(path)) << beats;
    }
}

// The error line names the path as typed; the system's reason follows it.
TEST(ProgramRun, UnwritablePathsAreReportedAsTypedWithTheReason)
{
    ScratchFolder folder;
    fs::create_directory(folder / "folder");
    // The three paths fail in different ways: a missing parent folder, an existing directory at
    // the path, and /dev/full, which opens but reports that no space is left when written.
    const std::pair<std::string, std::string> cases[] = {
        {(folder / "missing" / "piece.mid").string(), "No such file or directory"},
        {(folder / "folder").string(), "Is a directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const auto& [path, reason] : cases)
    {
        const ProgramRun run = runPalimora({path, "2", "1"});
        EXPECT_EQ(run.output, banner + "Error: cannot write " + path + "!\n" + "palimora: " + path + ": " + reason + "\n");
        EXPECT_EQ(run.status, 255);
    }
    // A failed save must not create the missing folder, and must leave the directory at the path
    // in place.
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
}

TEST(ProgramRun, AnExistingFileIsReplacedByAShorterPiece)
{
    ScratchFolder folder;
    const fs::path path = folder / "piece.mid";
    ASSERT_EQ(runPalimora({path.string(), "8", "42"}).status, 0);
    const std::string longer = fileContent(path);
    ASSERT_EQ(runPalimora({path.string(), "1", "42"}).status, 0);
    const std::string shorter = fileContent(path);
    // The second run writes to the same path. Comparing it with a fresh file below shows that no
    // bytes of the longer piece remain at its end.
    EXPECT_LT(shorter.size(), longer.size());
    ASSERT_EQ(runPalimora({(folder / "fresh.mid").string(), "1", "42"}).status, 0);
    EXPECT_EQ(shorter, fileContent(folder / "fresh.mid"));
}

TEST(ProgramRun, ThePrintedSeedComposesTheSamePieceAgain)
{
    ScratchFolder folder;
    const fs::path first = folder / "first.mid";
    // Without a seed argument the program picks a seed and prints it on a line after "File saved".
    const ProgramRun run = runPalimora({first.string(), "4"});
    const std::string saved = banner + "File saved: " + first.string() + "\n";
    ASSERT_EQ(run.output.substr(0, saved.size()), saved);
    const std::string seedLine = run.output.substr(saved.size());
    ASSERT_TRUE(std::regex_match(seedLine, std::regex("Seed: -?[0-9]+\n"))) << seedLine;
    // This drops the six characters of "Seed: " and the final newline; for example, "Seed: -12\n"
    // has 10 characters and gives substr(6, 3) = "-12".
    const std::string seed = seedLine.substr(6, seedLine.size() - 7);

    const fs::path again = folder / "again.mid";
    const ProgramRun rerun = runPalimora({again.string(), "4", seed});
    // When a seed is given, no seed line is printed.
    EXPECT_EQ(rerun.output, banner + "File saved: " + again.string() + "\n");
    EXPECT_EQ(fileContent(first), fileContent(again));
}

TEST(ProgramRun, SeedsThatNameTheSamePieceAndSeedsThatDoNot)
{
    ScratchFolder folder;
    auto piece = [&](const std::vector<std::string>& arguments) {
        const fs::path path = folder / "piece.mid";
        std::vector<std::string> all{path.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(runPalimora(all).status, 0);
        return fileContent(path);
    };
    const std::string reference = piece({"4", "42"});
    EXPECT_EQ(piece({"4", "42"}), reference);
    // A leading space and plus sign and trailing letters are ignored when the seed is read, and
    // any fourth argument is ignored too.
    EXPECT_EQ(piece({"4", " +42xyz"}), reference);
    EXPECT_EQ(piece({"4", "42", "fourth argument"}), reference);
    EXPECT_NE(piece({"4", "43"}), reference);
    // Typed as such, a seed above 2147483647 saturates.
    EXPECT_EQ(piece({"4", "4294967295"}), piece({"4", "2147483647"}));
    // Bit 31 of the seed reaches no draw: 42 + 2^31, typed in its negative form.
    EXPECT_EQ(piece({"4", "-2147483606"}), reference);
}

TEST(ProgramRun, DefaultLengthIsOneHundredBeats)
{
    ScratchFolder folder;
    // No length and no seed are given, so this run prints the seed it drew, which is then reused
    // with an explicit 100.
    const ProgramRun run = runPalimora({(folder / "default.mid").string()});
    std::smatch seed;
    ASSERT_TRUE(std::regex_search(run.output, seed, std::regex("\nSeed: (-?[0-9]+)\n$"))) << run.output;
    ASSERT_EQ(runPalimora({(folder / "explicit.mid").string(), "100", seed[1].str()}).status, 0);
    EXPECT_EQ(fileContent(folder / "default.mid"), fileContent(folder / "explicit.mid"));
}

TEST(ProgramRun, ANonAsciiPathIsUsedAndPrintedAsTyped)
{
    ScratchFolder folder;
    // The file name contains non-ASCII bytes, which must reach the file system and the console
    // unchanged.
    const std::string path = folder.path.string() + "/m\xc3\xbasica.mid";
    const ProgramRun run = runPalimora({path, "1", "5"});
    EXPECT_EQ(run.output, banner + "File saved: " + path + "\n");
    EXPECT_EQ(fileContent(path).substr(0, 4), "MThd");
    // Exactly one entry must remain in the folder, so no temporary file or re-encoded copy of the
    // name is left behind.
    ASSERT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}
