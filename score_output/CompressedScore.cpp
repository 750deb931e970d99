#include "CompressedScore.h"

#include <libdeflate.h>
#include <strings.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
constexpr char mimeType[] = "application/vnd.recordare.musicxml";
constexpr char container[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<container>\n"
                             " <rootfiles>\n"
                             "  <rootfile full-path=\"score.musicxml\" "
                             "media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
                             " </rootfiles>\n"
                             "</container>\n";
// 1980-01-01, the earliest time a zip entry holds: the archive does not
// change with the clock.
constexpr std::time_t entryTime = 315532800;

// zlib's level 3 takes no longer than its fastest here and packs a long
// score (its lines repeat) a third smaller; the default level takes twice as
// long. At memory level 6 its hash table (16 KiB, not 64) stays in the
// nearest cache: a tenth less time, the archive 0.7 % larger.
constexpr int scoreLevel = 3;
constexpr int scoreMemoryLevel = 6;
// The most a zip entry holds without zip64's sizes.
constexpr zip_uint64_t largestEntry = 0xffffffffu;

// Adds what `source` reads as `name`, stored as it is or deflated when
// `deflate`; the archive takes the source.
bool addEntry(zip_t* archive, const char* name, zip_source_t* source, bool deflate)
{
    if (!source)
        return false;
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
    {
        zip_source_free(source);
        return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0 &&
           zip_file_set_mtime(archive, at, entryTime, 0) == 0;
}

// The score as the archive reads it: deflated as the writer hands over each
// block, the compressed bytes staged only until the archive takes them.
struct ScoreReading
{
    const ScoreBytes& next;
    z_stream z{};
    bool open = false, more = true, finished = false;
    std::vector<unsigned char> staged = std::vector<unsigned char>(std::size_t(1) << 17);
    std::size_t filled = 0, served = 0;
    zip_uint64_t size = 0;
    zip_uint32_t crc = 0;
    std::string failure{}; // what went wrong that libzip has no words for
    zip_error_t error{};
};

// Deflates what `z` holds into the staged bytes; `flush` as deflate takes it.
bool deflateStaged(ScoreReading& reading, int flush)
{
    z_stream& z = reading.z;
    for (;;)
    {
        if (reading.staged.size() - reading.filled < (std::size_t(1) << 14))
            reading.staged.resize(reading.staged.size() * 2);
        z.next_out = reading.staged.data() + reading.filled;
        z.avail_out = uInt(reading.staged.size() - reading.filled);
        const int result = deflate(&z, flush);
        reading.filled = reading.staged.size() - z.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) // the last: nothing to do
        {
            zip_error_set(&reading.error, ZIP_ER_ZLIB, result);
            return false;
        }
        if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0)
            return true;
    }
}

// Takes in the writer's next bytes, or ends the stream after its last.
bool stageMore(ScoreReading& reading)
{
    reading.filled = reading.served = 0;
    const ByteSink deflating = [&reading](const void* data, std::size_t size) {
        if (size > largestEntry - reading.size)
        {
            reading.failure = "the score is larger than 4 GiB, which a zip entry holds only in zip64";
            zip_error_set(&reading.error, ZIP_ER_INTERNAL, 0);
            return false;
        }
        reading.size += size;
        reading.crc = libdeflate_crc32(reading.crc, data, size);
        reading.z.next_in = static_cast<Bytef*>(const_cast<void*>(data)); // deflate only reads it
        reading.z.avail_in = uInt(size);
        return deflateStaged(reading, Z_NO_FLUSH);
    };
    if (reading.more)
    {
        reading.more = reading.next(deflating);
        return zip_error_code_zip(&reading.error) == ZIP_ER_OK;
    }
    reading.finished = true;
    return deflateStaged(reading, Z_FINISH);
}

zip_int64_t readScore(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto& reading = *static_cast<ScoreReading*>(state);
    switch (command)
    {
    case ZIP_SOURCE_OPEN:
        if (const int result = deflateInit2(&reading.z, scoreLevel, Z_DEFLATED, -MAX_WBITS, scoreMemoryLevel,
                                                Z_DEFAULT_STRATEGY);
            result != Z_OK)
        {
            zip_error_set(&reading.error, ZIP_ER_ZLIB, result);
            return -1;
        }
        reading.open = true;
        return 0;
    case ZIP_SOURCE_READ:
        while (reading.served == reading.filled && !reading.finished)
            if (!stageMore(reading))
                return -1;
        length = std::min<zip_uint64_t>(length, reading.filled - reading.served);
        std::memcpy(data, reading.staged.data() + reading.served, length);
        reading.served += length;
        return zip_int64_t(length);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT:
    {
        // Before the score is read its size counts as 0: libzip takes that
        // first size alone to choose the local header's form, and below 4
        // GiB that is zip 2.0's. The header is written again after the data,
        // with the sizes and checksum read by then.
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &reading.error);
        if (!stat)
            return -1;
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = reading.size;
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        if (reading.finished)
        {
            stat->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            stat->crc = reading.crc;
            stat->comp_size = reading.z.total_out;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&reading.error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&reading.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The file being saved as libzip writes the archive into it: in pieces of
// 64 KiB, and going back once an entry is written to fill in its header.
struct ArchiveFile
{
    int fd;
    zip_uint64_t at = 0, end = 0;
    std::vector<char> pending{}; // the bytes from `pendingAt` on, not yet written
    zip_uint64_t pendingAt = 0;
    int writeError = 0;
    zip_error_t error{};
};

bool writePending(ArchiveFile& file)
{
    if (!writeAll(file.fd, file.pending.data(), file.pending.size(), file.pendingAt))
    {
        file.writeError = errno;
        zip_error_set(&file.error, ZIP_ER_WRITE, file.writeError);
        return false;
    }
    file.pending.clear();
    return true;
}

zip_int64_t writeArchive(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto& file = *static_cast<ArchiveFile*>(state);
    constexpr std::size_t piece = std::size_t(1) << 16;
    switch (command)
    {
    case ZIP_SOURCE_STAT: // nothing there yet: a new archive
        zip_error_set(&file.error, ZIP_ER_READ, ENOENT);
        return -1;
    case ZIP_SOURCE_BEGIN_WRITE:
        file.pending.reserve(piece);
        return 0;
    case ZIP_SOURCE_WRITE:
        if (file.at != file.pendingAt + file.pending.size() && !writePending(file))
            return -1;
        if (file.pending.empty())
            file.pendingAt = file.at;
        file.pending.insert(file.pending.end(), static_cast<const char*>(data),
                            static_cast<const char*>(data) + length);
        file.at += length;
        file.end = std::max(file.end, file.at);
        return file.pending.size() < piece || writePending(file) ? zip_int64_t(length) : -1;
    case ZIP_SOURCE_SEEK_WRITE:
    {
        if (!writePending(file))
            return -1;
        const zip_int64_t to = zip_source_seek_compute_offset(file.at, file.end, data, length, &file.error);
        if (to < 0)
            return -1;
        file.at = zip_uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(file.at);
    case ZIP_SOURCE_COMMIT_WRITE:
        return writePending(file) ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE: // the save removes what was written
        file.pending.clear();
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&file.error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default: // reading back and removing: never asked of a new archive
        zip_error_set(&file.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}
}

bool namesCompressedScore(const char* path)
{
    const std::size_t length = std::strlen(path);
    return length > 4 && ::strcasecmp(path + length - 4, ".mxl") == 0;
}

bool packCompressedScore(const ScoreBytes& next, int fd, std::string& error)
{
    ArchiveFile file{.fd = fd};
    zip_error_init(&file.error);
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* target = zip_source_function_create(writeArchive, &file, &openError);
    zip_t* zip = target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
    if (!zip)
    {
        error = zip_error_strerror(&openError);
        zip_error_fini(&openError);
        zip_source_free(target);
        zip_error_fini(&file.error);
        errno = 0;
        return false;
    }
    zip_error_fini(&openError); // the archive reports its own errors from here on

    ScoreReading reading{.next = next};
    zip_error_init(&reading.error);
    // The media type first and stored, so that readers know the archive by its start.
    const bool added =
        addEntry(zip, "mimetype", zip_source_buffer(zip, mimeType, sizeof mimeType - 1, 0), false) &&
        addEntry(zip, "META-INF/container.xml", zip_source_buffer(zip, container, sizeof container - 1, 0), true) &&
        addEntry(zip, "score.musicxml", zip_source_function(zip, readScore, &reading), true);
    const bool closed = added && zip_close(zip) == 0;
    if (!closed)
    {
        error = reading.failure.empty() ? zip_strerror(zip) : reading.failure;
        zip_discard(zip);
    }
    if (reading.open)
        deflateEnd(&reading.z);
    zip_error_fini(&reading.error);
    zip_error_fini(&file.error);
    if (closed)
        return true;
    errno = file.writeError;
    if (file.writeError != 0)
        error.clear();
    return false;
}
