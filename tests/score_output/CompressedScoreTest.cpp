// The .mxl packer against libzip's own reading: the entries in order, the
// score's bytes whatever pieces the writer hands over (none, an empty piece,
// a piece that deflates to more than it was), the same archive for the same
// score, and a file that cannot be written reported by errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "CompressedScore.h"

namespace
{
// A ScoreBytes that hands over `pieces` one a call.
ScoreBytes handing(const std::vector<std::string>& pieces, std::size_t& at)
{
    return [&pieces, &at](const ByteSink& sink) {
        if (at == pieces.size())
            return false;
        const std::string& piece = pieces[at++];
        return sink(piece.data(), piece.size()) && at < pieces.size();
    };
}

// A new, empty, unnamed file, open for reading and writing.
int scratchFile()
{
    return ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

std::string fileBytes(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return {};
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    return ::pread(fd, bytes.data(), bytes.size(), 0) == status.st_size ? bytes : std::string();
}

std::string packed(const std::vector<std::string>& pieces)
{
    const int fd = scratchFile();
    std::size_t at = 0;
    std::string error;
    const bool ok = fd >= 0 && packCompressedScore(handing(pieces, at), fd, error);
    EXPECT_TRUE(ok) << error;
    std::string bytes = ok ? fileBytes(fd) : std::string();
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

struct Entry
{
    std::string name;
    std::uint16_t method;
    std::string bytes;
};

// The archive's entries as libzip reads them (each checked against its CRC).
std::vector<Entry> entriesOf(const std::string& archive)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip)
    {
        zip_source_free(source);
        ADD_FAILURE() << "not an archive libzip reads";
        return {};
    }
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
    {
        zip_stat_t stat;
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0 || !file)
            break;
        Entry entry{stat.name, stat.comp_method, std::string(stat.size, '\0')};
        const bool read = zip_fread(file, entry.bytes.data(), stat.size) == zip_int64_t(stat.size) &&
                          zip_fread(file, entry.bytes.data(), 1) == 0; // the end, where the CRC is checked
        zip_fclose(file);
        EXPECT_TRUE(read) << entry.name;
        entries.push_back(entry);
    }
    zip_close(zip);
    return entries;
}

std::string joined(const std::vector<std::string>& pieces)
{
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    return all;
}
}

TEST(CompressedScore, TheArchiveHoldsTheScoreWhateverItsPieces)
{
    std::mt19937 noise(7);
    std::string random(1 << 20, '\0'); // deflates to more than it is, past the staging room
    for (char& c : random)
        c = static_cast<char>(noise());
    std::string lines;
    for (int i = 0; i < 20000; ++i)
        lines += "<note><pitch><step>C</step><octave>" + std::to_string(i % 7) + "</octave></pitch></note>\n";
    const struct
    {
        const char* name;
        std::vector<std::string> pieces;
    } cases[] = {
        {"no piece at all", {}},
        {"one short piece", {"<score-partwise/>\n"}},
        {"pieces with an empty one between", {"<score>", "", std::string(70000, 'x'), "</score>\n"}},
        {"a long repeating score in blocks", {lines.substr(0, 65536), lines.substr(65536)}},
        {"bytes that do not deflate", {random, "tail"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Entry> entries = entriesOf(packed(c.pieces));
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].name, "mimetype");
        EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
        EXPECT_EQ(entries[0].bytes, "application/vnd.recordare.musicxml");
        EXPECT_EQ(entries[1].name, "META-INF/container.xml");
        EXPECT_NE(entries[1].bytes.find("full-path=\"score.musicxml\""), std::string::npos);
        EXPECT_EQ(entries[2].name, "score.musicxml");
        EXPECT_EQ(entries[2].method, ZIP_CM_DEFLATE);
        EXPECT_EQ(entries[2].bytes, joined(c.pieces));
    }
}

// No clock, no file name, no address gets into the archive: every entry is
// dated 1980-01-01 00:00 (its local header's time and date at offsets 10 and
// 12); and none needs more than zip 2.0 ("version needed" at offset 4).
TEST(CompressedScore, TheSameScoreGivesTheSameArchiveOfZip2WithoutAClock)
{
    const std::vector<std::string> pieces = {"<score>", std::string(100000, 'y'), "</score>\n"};
    const std::string first = packed(pieces);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(packed(pieces), first);
    const auto field = [&first](std::size_t at) {
        return static_cast<unsigned char>(first[at]) | static_cast<unsigned char>(first[at + 1]) << 8;
    };
    int entries = 0;
    for (std::size_t at = first.find("PK\x03\x04"); at != std::string::npos; at = first.find("PK\x03\x04", at + 4))
    {
        SCOPED_TRACE(at);
        ++entries;
        EXPECT_LE(field(at + 4), 20);
        EXPECT_EQ(field(at + 10), 0);          // 00:00:00
        EXPECT_EQ(field(at + 12), 1 << 5 | 1); // 1980-01-01
    }
    EXPECT_EQ(entries, 3);
}

TEST(CompressedScore, AFileThatCannotBeWrittenIsReportedByErrno)
{
    char name[] = "/tmp/palimora-mxl-XXXXXX";
    const int made = ::mkstemp(name);
    ASSERT_GE(made, 0);
    ::close(made);
    const int readOnly = ::open(name, O_RDONLY | O_CLOEXEC);
    ::unlink(name);
    ASSERT_GE(readOnly, 0);
    const std::vector<std::string> pieces = {"<score/>\n"};
    std::size_t at = 0;
    std::string error = "untouched";
    errno = 0;
    EXPECT_FALSE(packCompressedScore(handing(pieces, at), readOnly, error));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(error, "");
    ::close(readOnly);
}
