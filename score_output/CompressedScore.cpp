#include "CompressedScore.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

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

struct SourceFree
{
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// Adds what `source` reads as `name`, stored as it is or deflated by the
// archive when `deflate`; the archive takes the source.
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

// The score deflated as it is written, with its size and checksum, so that
// only the compressed bytes are held and the archive takes them as they are.
struct DeflatedScore
{
    QByteArray bytes;
    zip_uint64_t size = 0;
    uLong crc = crc32(0, nullptr, 0);
};

// zlib's level 3 takes no longer than its fastest here and packs a long
// score (its lines repeat) a third smaller; the default level takes twice as long.
constexpr int scoreLevel = 3;

bool deflateScore(const ScoreBytes& next, DeflatedScore& out)
{
    z_stream z{};
    if (deflateInit2(&z, scoreLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    QByteArray chunk;
    bool more = true, deflated = true;
    while (more && deflated)
    {
        chunk.truncate(0);
        more = next(chunk);
        out.crc = crc32_z(out.crc, reinterpret_cast<const Bytef*>(chunk.constData()), std::size_t(chunk.size()));
        out.size += zip_uint64_t(chunk.size());
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = uInt(chunk.size());
        const int flush = more ? Z_NO_FLUSH : Z_FINISH;
        for (;;)
        {
            constexpr qsizetype room = 1 << 16;
            if (out.bytes.size() - qsizetype(z.total_out) < room)
                out.bytes.resize(out.bytes.size() + std::max(room, out.bytes.size() / 2));
            z.next_out = reinterpret_cast<Bytef*>(out.bytes.data()) + z.total_out;
            z.avail_out = uInt(out.bytes.size() - qsizetype(z.total_out));
            const int result = deflate(&z, flush);
            deflated = result != Z_STREAM_ERROR;
            if (!deflated || (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0))
                break;
        }
    }
    out.bytes.resize(qsizetype(z.total_out));
    out.bytes.squeeze();
    deflateEnd(&z);
    return deflated;
}

// The deflated score as the archive reads it: its sizes, method and checksum
// known, so that the archive copies it in without deflating it again.
struct DeflatedReading
{
    const DeflatedScore& score;
    qsizetype at = 0;
    zip_error_t error;
};

zip_int64_t readDeflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto& reading = *static_cast<DeflatedReading*>(state);
    switch (command)
    {
    case ZIP_SOURCE_OPEN:
        reading.at = 0;
        return 0;
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT:
    {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &reading.error);
        if (!stat)
            return -1;
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                      ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = reading.score.size;
        stat->comp_size = zip_uint64_t(reading.score.bytes.size());
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = zip_uint32_t(reading.score.crc);
        stat->encryption_method = ZIP_EM_NONE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_READ:
    {
        const qsizetype count = std::min(reading.score.bytes.size() - reading.at, qsizetype(length));
        std::memcpy(data, reading.score.bytes.constData() + reading.at, std::size_t(count));
        reading.at += count;
        return count;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&reading.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&reading.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

bool readAll(zip_source_t* source, QByteArray& bytes)
{
    if (zip_source_open(source) < 0)
        return false;
    bool read = zip_source_seek(source, 0, SEEK_END) == 0;
    const zip_int64_t size = read ? zip_source_tell(source) : -1;
    read = size >= 0 && zip_source_seek(source, 0, SEEK_SET) == 0;
    if (read)
    {
        bytes.resize(static_cast<qsizetype>(size));
        read = zip_source_read(source, bytes.data(), static_cast<zip_uint64_t>(size)) == size;
    }
    zip_source_close(source);
    return read;
}
}

bool namesCompressedScore(const char* path)
{
    const std::size_t length = std::strlen(path);
    return length > 4 && std::strcmp(path + length - 4, ".mxl") == 0;
}

bool packCompressedScore(const ScoreBytes& next, QByteArray& archive, QString& error)
{
    DeflatedScore deflated;
    if (!deflateScore(next, deflated))
    {
        error = QStringLiteral("the score could not be deflated");
        return false;
    }
    zip_error_t zipError;
    zip_error_init(&zipError);
    Source buffer(zip_source_buffer_create(nullptr, 0, 0, &zipError));
    zip_t* zip = buffer ? zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &zipError) : nullptr;
    if (!zip)
    {
        error = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return false;
    }
    zip_error_fini(&zipError); // the archive reports its own errors from here on
    zip_source_keep(buffer.get()); // the archive releases it once; the bytes are read after
    DeflatedReading reading{deflated, 0, {}};
    zip_error_init(&reading.error);
    // The media type first and stored, so that readers know the archive by its start.
    const bool added =
        addEntry(zip, "mimetype", zip_source_buffer(zip, mimeType, sizeof mimeType - 1, 0), false) &&
        addEntry(zip, "META-INF/container.xml", zip_source_buffer(zip, container, sizeof container - 1, 0), true) &&
        addEntry(zip, "score.musicxml", zip_source_function(zip, readDeflated, &reading), true);
    const bool closed = added && zip_close(zip) == 0;
    if (!closed)
    {
        error = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
    }
    zip_error_fini(&reading.error);
    if (!closed)
        return false;
    deflated.bytes = QByteArray(); // in the archive now: two copies at most are held at once
    if (!readAll(buffer.get(), archive))
    {
        error = QString::fromUtf8(zip_error_strerror(zip_source_error(buffer.get())));
        return false;
    }
    return true;
}
