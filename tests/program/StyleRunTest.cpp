// Runs naming a style: the default's bytes, every style with every option,
// the list, the refusal of a key in the wrong mode and a minor key's score.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "StyleCatalog.h"

namespace fs = std::filesystem;

TEST(StyleRun, WithoutStyleIsTheDefaultStyle)
{
    ScratchFolder folder;
    const fs::path plain = folder / "plain.mid", named = folder / "named.mid";
    // (other options would write the command line into the file, naming --style)
    ASSERT_EQ(runPalimora({"-q", plain.string(), "12", "5"}).status, 0);
    // Naming the ballad style must give the same bytes as naming no style. The size check below
    // makes sure a real piece was compared, not two empty files.
    ASSERT_EQ(runPalimora({"-q", "--style", "ballad", named.string(), "12", "5"}).status, 0);
    EXPECT_EQ(fileContent(plain), fileContent(named));
    EXPECT_GT(fileContent(plain).size(), 1000u);
}

TEST(StyleRun, ListsOneStyleALine)
{
    const ProgramRun run = runPalimora({"--list-styles"});
    EXPECT_EQ(run.status, 0);
    // The listing must equal styleList() from the catalog, with ballad first, followed by a tab.
    EXPECT_EQ(run.output, styleList());
    EXPECT_EQ(run.output.substr(0, 7), "ballad\t");
}

TEST(StyleRun, EveryStyleTakesEveryOptionAndGivesTheSameBytesTwice)
{
    ScratchFolder folder;
    for (const Style& style : styles())
    {
        SCOPED_TRACE(std::string(style.name));
        // The key is chosen to match the style's mode, so no style refuses it: F#m for minor
        // styles and Eb for major ones.
        const std::string key = style.mode == KeyMode::minor ? "F#m" : "Eb";
        std::vector<std::string> files;
        const fs::path piece = folder / (std::string(style.name) + ".mid");
        const fs::path score = folder / (std::string(style.name) + ".musicxml");
        for (int again = 0; again < 2; ++again)
        {
            const ProgramRun run =
                runPalimora({"-q", "--style", std::string(style.name), "--opening", "--ending", "--form", "AABA",
                             "--key", key, "--tempo", "90", "--score", score.string(), piece.string(), "16", "3"});
            ASSERT_EQ(run.status, 0) << run.output;
            // The MIDI file and the score are joined into one string, so the comparison catches a
            // difference in either output across the two runs.
            files.push_back(fileContent(piece) + fileContent(score));
        }
        EXPECT_EQ(files[0], files[1]);
        EXPECT_GT(files[0].size(), 1000u);
    }
}

TEST(StyleRun, TheDrawnTempoLiesInTheStyleRange)
{
    ScratchFolder folder;
    for (const Style& style : styles())
        for (const char* seed : {"1", "2", "3", "4"})
        {
            const fs::path piece = folder / "t.mid";
            ASSERT_EQ(runPalimora({"-q", "--style", std::string(style.name), piece.string(), "1", seed}).status, 0);
            const std::string bytes = fileContent(piece);
            // The first set-tempo event is FF 51 03 followed by three big-endian bytes giving
            // microseconds per quarter note.
            const std::size_t at = bytes.find("\xFF\x51\x03");
            ASSERT_NE(at, std::string::npos);
            const int tempo = (static_cast<unsigned char>(bytes[at + 3]) << 16) |
                              (static_cast<unsigned char>(bytes[at + 4]) << 8) |
                              static_cast<unsigned char>(bytes[at + 5]);
            // A faster tempo means fewer microseconds per quarter note, so fastestTempo is the
            // lower bound and slowestTempo the upper bound.
            EXPECT_GE(tempo, style.fastestTempo) << style.name << " seed " << seed;
            EXPECT_LE(tempo, style.slowestTempo) << style.name << " seed " << seed;
        }
}

TEST(StyleRun, AKeyOfTheOtherModeIsRefusedBeforeComposing)
{
    ScratchFolder folder;
    const fs::path piece = folder / "p.mid";
    // Nocturne is a minor-mode style, so the major key D is refused with status 255 and nothing is
    // written.
    const ProgramRun run = runPalimora({"--style", "nocturne", "--key", "D", piece.string(), "8", "1"});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.output.find("Error: the nocturne style is in a minor key"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(piece));
}

TEST(StyleRun, AMinorScoreNamesStyleAndKeyAndWritesItsSignature)
{
    ScratchFolder folder;
    const fs::path piece = folder / "p.mid", score = folder / "p.musicxml";
    ASSERT_EQ(runPalimora({"-q", "--style", "nocturne", "--key", "C#m", "--score", score.string(), piece.string(),
                           "4", "1"})
                  .status,
              0);
    const std::string xml = fileContent(score);
    // The title spells the sharp with U+266F, and C♯ minor is written as four sharps in minor
    // mode.
    EXPECT_NE(xml.find("<work-title>Nocturne in C\u266F minor</work-title>"), std::string::npos);
    EXPECT_NE(xml.find("<key><fifths>4</fifths><mode>minor</mode></key>"), std::string::npos);
}
