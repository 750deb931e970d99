/*
 * Extracts the MusicXML text from a compressed score held in memory, using libzip to open the
 * archive bytes without copying them to disk. Entries are checked in archive order. The first one
 * outside META-INF whose name ends in .musicxml or .xml is read whole and returned. Any failure
 * along the way gives an empty array, and so does an archive with no such entry.
 */
#include "ScoreArchive.h"

#include <memory>

#include <zip.h>

QByteArray musicXmlOfArchive(const QByteArray& archive)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 flag tells libzip not to free the buffer, so `archive` must outlive the source and the
    // archive opened from it.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0,
                                                    &error);
    zip_error_fini(&error);
    if (source == nullptr)
        return {};
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, nullptr);
    if (opened == nullptr)
    {
        // A failed open leaves the source with us, so it is freed here; after a successful open,
        // zip_close frees it.
        zip_source_free(source);
        return {};
    }
    const std::unique_ptr<zip_t, int (*)(zip_t*)> zip(opened, zip_close);
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i)
    {
        const QByteArray name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
        // META-INF entries are skipped even when they end in .xml.
        if (name.startsWith("META-INF/") || !(name.endsWith(".musicxml") || name.endsWith(".xml")))
            continue;
        zip_stat_t stat;
        // The size must be known and at most 1 GiB (1 << 30 bytes) before a buffer of that size is
        // allocated.
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > (zip_uint64_t{1} << 30))
            return {};
        const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
            zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
        if (!file)
            return {};
        QByteArray text(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        // A short read gives an empty result rather than a truncated score.
        if (zip_fread(file.get(), text.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            return {};
        return text;
    }
    return {};
}
