// Saving a file: a new or replaced regular file gets exactly the content, a
// streamed content is saved by the same rules as bytes in memory, and every
// failure leaves what was at the path untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "FileSaving.h"

namespace fs = std::filesystem;

namespace
{
const std::string newBytes = "MThd-new-bytes";
const FileContent bytes = bytesContent(newBytes.data(), newBytes.size());

// `newBytes` a few bytes at a time, its size not told beforehand; counts its
// calls, and fails after `failAfter` pieces when that is not negative.
struct StreamedContent
{
    FileContent content()
    {
        return {[this](const ByteSink& sink) {
                    ++calls;
                    for (std::size_t at = 0, pieces = 0; at < newBytes.size(); at += 4, ++pieces)
                    {
                        const std::size_t size = std::min<std::size_t>(4, newBytes.size() - at);
                        if (static_cast<int>(pieces) == failAfter || !sink(newBytes.data() + at, size))
                            return false;
                    }
                    return true;
                },
                std::nullopt,
                false,
                {}};
    }
    int calls = 0;
    int failAfter = -1;
};

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class FileSaving : public testing::Test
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

TEST_F(FileSaving, CreatesANewFileWithTheUsualPermissions)
{
    const fs::path path = dir / "piece.mid";
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(saveFile(path.c_str(), bytes));
    ::umask(mask);
    EXPECT_EQ(contentOf(path), "MThd-new-bytes");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileSaving, ReplacesALongerFileAndKeepsItsPermissions)
{
    const fs::path path = dir / "piece.mid";
    writeText(path, std::string(1000, 'x'));
    fs::permissions(path, fs::perms(0640));
    EXPECT_TRUE(saveFile(path.c_str(), bytes));
    EXPECT_EQ(contentOf(path), "MThd-new-bytes");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileSaving, ThroughASymbolicLinkTheLinkedFileIsWritten)
{
    writeText(dir / "real.mid", "old");
    fs::create_symlink("real.mid", dir / "link.mid");
    struct stat before;
    ASSERT_EQ(::stat((dir / "real.mid").c_str(), &before), 0);
    EXPECT_TRUE(saveFile((dir / "link.mid").c_str(), bytes));
    EXPECT_TRUE(fs::is_symlink(dir / "link.mid"));
    EXPECT_EQ(contentOf(dir / "real.mid"), "MThd-new-bytes");
    struct stat after;
    ASSERT_EQ(::stat((dir / "real.mid").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // written in place, as `>` writes it
}

TEST_F(FileSaving, FailuresLeaveThePathAsItWas)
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
    for (const auto& c : cases)
    {
        EXPECT_FALSE(saveFile(c.path.c_str(), bytes)) << c.name;
        EXPECT_EQ(contentOf(dir / "folder" / "inside"), "kept") << c.name;
        EXPECT_EQ(entries(), 1u) << c.name;
        EXPECT_EQ(fs::directory_iterator(dir / "folder")->path().filename(), "inside") << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(FileSaving, DeviceNodesAreWrittenInPlaceNeverReplaced)
{
    const fs::path node = dir / "null";
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making device nodes needs root";
    EXPECT_TRUE(saveFile(node.c_str(), bytes));
    EXPECT_TRUE(fs::is_character_file(node));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileSaving, APipeReceivesTheBytes)
{
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = contentOf(fifo); });
    EXPECT_TRUE(saveFile(fifo.c_str(), bytes));
    reader.join();
    EXPECT_EQ(received, "MThd-new-bytes");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A content of unknown size is written once, also where an in-place write
// must know its size before it begins.
TEST_F(FileSaving, StreamedContentIsSavedByTheSameRules)
{
    const fs::path path = dir / "piece.mid";
    StreamedContent fresh;
    EXPECT_TRUE(saveFile(path.c_str(), fresh.content()));
    EXPECT_EQ(contentOf(path), newBytes);
    EXPECT_EQ(fresh.calls, 1);

    writeText(path, std::string(1000, 'x'));
    fs::create_hard_link(path, dir / "other.mid");
    StreamedContent inPlace;
    EXPECT_TRUE(saveFile(path.c_str(), inPlace.content()));
    EXPECT_EQ(contentOf(dir / "other.mid"), newBytes); // cut to the new length
    EXPECT_EQ(inPlace.calls, 1); // written aside in full first, never twice
}

// A content that fills a file of its own (its end written first, then its
// start, as an archive fills in a header) gets a file it can go back in,
// whatever the target; it is never asked to stream.
TEST_F(FileSaving, ContentThatFillsAFileIsWrittenIntoOneWhateverTheTarget)
{
    int fills = 0;
    FileContent filling;
    filling.fill = [&fills](int fd) {
        ++fills;
        return ::pwrite(fd, newBytes.data() + 4, newBytes.size() - 4, 4) == ssize_t(newBytes.size() - 4) &&
               ::pwrite(fd, newBytes.data(), 4, 0) == 4;
    };
    writeText(dir / "old.mid", std::string(1000, 'x'));
    writeText(dir / "linked.mid", std::string(1000, 'x'));
    fs::create_hard_link(dir / "linked.mid", dir / "other.mid");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const char* name : {"new.mid", "old.mid", "linked.mid", "pipe"})
    {
        SCOPED_TRACE(name);
        std::string received;
        std::thread reader([&] {
            if (std::string(name) == "pipe")
                received = contentOf(dir / "pipe");
        });
        fills = 0;
        EXPECT_TRUE(saveFile((dir / name).c_str(), filling));
        reader.join();
        EXPECT_EQ(std::string(name) == "pipe" ? received : contentOf(dir / name), newBytes);
        EXPECT_EQ(fills, 1);
    }
    EXPECT_EQ(contentOf(dir / "other.mid"), newBytes); // written in place, cut to the new length
    EXPECT_EQ(entries(), 5u);
}

TEST_F(FileSaving, AWriterThatFailsLeavesTheOldFile)
{
    const fs::path path = dir / "piece.mid";
    writeText(path, "old");
    StreamedContent failing;
    failing.failAfter = 2;
    EXPECT_FALSE(saveFile(path.c_str(), failing.content()));
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(entries(), 1u);
}

// "", "/", "dir/" and "dir/.." name directories: refused before a byte is
// written, with no temporary file anywhere.
TEST_F(FileSaving, PathsThatNameADirectoryAreRefusedAtOnce)
{
    fs::create_directory(dir / "folder");
    const fs::path previous = fs::current_path();
    fs::current_path(dir / "folder");
    const std::string folder = (dir / "folder").string();
    for (const std::string& path : {std::string(""), folder + "/", folder + "/..", std::string("/")})
    {
        StreamedContent content;
        EXPECT_FALSE(saveFile(path.c_str(), content.content())) << path;
        EXPECT_EQ(content.calls, 0) << path;
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(entries(), 1u);
}

// Two paths name one file when they reach it, or would create it, by any
// road: links (also dangling ones, and links to links), "..", hard links.
TEST_F(FileSaving, PathsAreComparedByWhatTheyName)
{
    writeText(dir / "piece.mid", "old");
    fs::create_hard_link(dir / "piece.mid", dir / "hard.mid");
    fs::create_symlink("piece.mid", dir / "link.mid");
    fs::create_symlink("link.mid", dir / "link-to-link.mid");
    fs::create_symlink("new.mid", dir / "dangling.mid");
    fs::create_symlink(".", dir / "here");
    fs::create_directory(dir / "sub");
    const struct
    {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"piece.mid", "piece.mid", true},
        {"piece.mid", "hard.mid", true},
        {"piece.mid", "link.mid", true},
        {"link-to-link.mid", "piece.mid", true},
        {"dangling.mid", "new.mid", true},       // before either exists
        {"sub/../new.mid", "new.mid", true},
        {"here/here/new.mid", "new.mid", true},
        {"new.mid", "other.mid", false},
        {"sub/new.mid", "new.mid", false},
        {"missing/new.mid", "missing/new.mid", false}, // nothing can be saved there
    };
    for (const auto& c : cases)
    {
        const std::string first = (dir / c.first).string();
        const std::string second = (dir / c.second).string();
        EXPECT_EQ(namesSameFile(first.c_str(), second.c_str()), c.same) << c.first << " and " << c.second;
        EXPECT_EQ(namesSameFile(second.c_str(), first.c_str()), c.same) << c.second << " and " << c.first;
    }
}

// Standard output is named by /dev/stdout and by the file it is open on,
// whatever its access mode; it is saved through only when open for writing.
TEST_F(FileSaving, StandardOutputIsKnownByTheFileItIsOpenOn)
{
    const fs::path path = dir / "out.mid";
    writeText(path, "old");
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    for (const int mode : {O_WRONLY, O_RDONLY})
    {
        const int fd = ::open(path.c_str(), mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
        ::close(fd);
        const bool named = namesStandardOutput(path.c_str());
        const bool devStdout = namesStandardOutput("/dev/stdout");
        const bool through = savesThroughStandardOutput(path.c_str());
        const bool other = namesStandardOutput((dir / "other.mid").c_str());
        ::dup2(saved, STDOUT_FILENO);
        EXPECT_TRUE(named) << mode;
        EXPECT_TRUE(devStdout) << mode;
        EXPECT_EQ(through, mode == O_WRONLY) << mode;
        EXPECT_FALSE(other) << mode;
    }
    ::close(saved);
}

// A streamed content that fails half way through an in-place write (a file
// with two names) leaves both names with the old bytes: it is written aside
// in full before the file is touched.
TEST_F(FileSaving, AWriterThatFailsLeavesAFileWrittenInPlaceWhole)
{
    const fs::path path = dir / "piece.mid";
    writeText(path, "the old content");
    fs::create_hard_link(path, dir / "other.mid");
    StreamedContent failing;
    failing.failAfter = 2;
    EXPECT_FALSE(saveFile(path.c_str(), failing.content()));
    EXPECT_EQ(contentOf(path), "the old content");
    EXPECT_EQ(contentOf(dir / "other.mid"), "the old content");
    EXPECT_EQ(entries(), 2u);
}
