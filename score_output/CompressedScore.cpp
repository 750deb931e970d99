#include "CompressedScore.h"

#include <zip.h>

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

// Adds `size` bytes at `data` (which must outlive the archive) as `name`.
bool addEntry(zip_t* archive, const char* name, const void* data, std::size_t size, bool store)
{
    zip_source_t* source = zip_source_buffer(archive, data, size, 0);
    if (!source)
        return false;
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
    {
        zip_source_free(source);
        return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, at, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) == 0 &&
           zip_file_set_mtime(archive, at, entryTime, 0) == 0;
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

bool packCompressedScore(const QByteArray& musicXml, QByteArray& archive, QString& error)
{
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
    zip_source_keep(buffer.get()); // the archive releases it once; the bytes are read after
    // The media type first and stored, so that readers know the archive by its start.
    const bool added = addEntry(zip, "mimetype", mimeType, sizeof mimeType - 1, true) &&
                       addEntry(zip, "META-INF/container.xml", container, sizeof container - 1, false) &&
                       addEntry(zip, "score.musicxml", musicXml.constData(), std::size_t(musicXml.size()), false);
    if (!added || zip_close(zip) < 0)
    {
        error = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return false;
    }
    if (!readAll(buffer.get(), archive))
    {
        error = QString::fromUtf8(zip_error_strerror(zip_source_error(buffer.get())));
        return false;
    }
    zip_error_fini(&zipError);
    return true;
}
