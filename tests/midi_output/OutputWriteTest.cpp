// Saving the finished bytes: a new or replaced regular file gets exactly the
// bytes, and every failure leaves what was at the path untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "OutputFile.h"

namespace fs = std::filesystem;

namespace
{
// Fourteen bytes, the whole text without a terminator; the content checks compare against the same
// text.
const juce::MemoryBlock bytes("MThd-new-bytes", 14);

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the file whole, as bytes. The pipe test's reader thread uses it to read until the
    // writer closes its end.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement, before the test goes
    // on.
    std::ofstream(path, std::ios::binary) << text;
}

class OutputWrite : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/palimora-write-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Everything in the folder: a temporary file left behind shows up here.
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path dir;
};
}

TEST_F(OutputWrite, CreatesANewFileWithTheUsualPermissions)
{
    const fs::path path = dir / "piece.mid";
    // The mask is fixed at 022 so that the expected 0644 does not depend on the environment's
    // umask; the previous mask is restored right after the write.
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(writeOutputFile(path.c_str(), bytes));
    ::umask(mask);
    EXPECT_EQ(contentOf(path), "MThd-new-bytes");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputWrite, ReplacesALongerFileAndKeepsItsPermissions)
{
    const fs::path path = dir / "piece.mid";
    // 1000 bytes against 14: any leftover tail of the old file would show in the content check.
    writeText(path, std::string(1000, 'x'));
    fs::permissions(path, fs::perms(0640));
    EXPECT_TRUE(writeOutputFile(path.c_str(), bytes));
    EXPECT_EQ(contentOf(path), "MThd-new-bytes");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    // A single entry means no temporary file is left beside the replaced one.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputWrite, ThroughASymbolicLinkTheLinkedFileIsWritten)
{
    writeText(dir / "real.mid", "old");
    // The link target is relative, so it resolves against the link's own folder.
    fs::create_symlink("real.mid", dir / "link.mid");
    struct stat before;
    ASSERT_EQ(::stat((dir / "real.mid").c_str(), &before), 0);
    EXPECT_TRUE(writeOutputFile((dir / "link.mid").c_str(), bytes));
    // The link itself must stay a link rather than become a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "link.mid"));
    EXPECT_EQ(contentOf(dir / "real.mid"), "MThd-new-bytes");
    struct stat after;
    ASSERT_EQ(::stat((dir / "real.mid").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // written in place, as `>` writes it
}

TEST_F(OutputWrite, UsesThePathBytesAsTyped)
{
    const std::string name = "m\xc3\xbasica.mid"; // UTF-8 "música.mid"
    EXPECT_TRUE(writeOutputFile((dir.string() + "/" + name).c_str(), bytes));
    ASSERT_EQ(entries(), 1u);
    // The stored name must match the given bytes exactly.
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename().string(), name);
}

TEST_F(OutputWrite, FailuresLeaveThePathAsItWas)
{
    fs::create_directory(dir / "folder");
    writeText(dir / "folder" / "inside", "kept");
    const struct
    {
        const char* name;
        fs::path path;
    } cases[] = {
        {"missing directory", dir / "missing" / "piece.mid"},
        {"directory at the path", dir / "folder"},
        {"file used as a directory", dir / "folder" / "inside" / "piece.mid"},
    };
    // After each failure the folder must still hold only its one file with its old text, and
    // nothing new may appear beside it.
    for (const auto& c : cases)
    {
        EXPECT_FALSE(writeOutputFile(c.path.c_str(), bytes)) << c.name;
        EXPECT_EQ(contentOf(dir / "folder" / "inside"), "kept") << c.name;
        EXPECT_EQ(entries(), 1u) << c.name;
        EXPECT_EQ(fs::directory_iterator(dir / "folder")->path().filename(), "inside") << c.name;
    }
    // The missing folder must not be created along the way.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(OutputWrite, ADeviceWhoseWritesFailIsReportedAndKept)
{
    // Writes to /dev/full fail, so false is expected, and the path must still be a character
    // device afterwards.
    EXPECT_FALSE(writeOutputFile("/dev/full", bytes));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(OutputWrite, DeviceNodesAreWrittenInPlaceNeverReplaced)
{
    const struct
    {
        const char* name;
        dev_t device;
        bool saved;
    } cases[] = {
        {"null", makedev(1, 3), true},
        {"full", makedev(1, 7), false},
    };
    for (const auto& c : cases)
    {
        const fs::path node = dir / c.name;
        // Making a device node needs privilege; without it the whole test is skipped.
        if (::mknod(node.c_str(), S_IFCHR | 0666, c.device) != 0)
            GTEST_SKIP() << "making device nodes needs root";
        EXPECT_EQ(writeOutputFile(node.c_str(), bytes), c.saved) << c.name;
        EXPECT_TRUE(fs::is_character_file(node)) << c.name;
    }
    // Both nodes remain, and nothing else has appeared.
    EXPECT_EQ(entries(), std::size(cases));
}

TEST_F(OutputWrite, APipeReceivesTheBytes)
{
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until both ends are open, so the reader runs on its own thread while
    // the write goes on in this one.
    std::thread reader([&] { received = contentOf(fifo); });
    EXPECT_TRUE(writeOutputFile(fifo.c_str(), bytes));
    // Joined before `received` is checked, so the reader has finished.
    reader.join();
    EXPECT_EQ(received, "MThd-new-bytes");
    // The pipe must not have been replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}
