#include "AudioEncoding.h"

#include <memory>
#include <utility>

#include <sndfile.h>

namespace
{
// libsndfile's view of the save's sink: a file written from start to end.
// The FLAC encoder, done, goes back to fill in its stream's length and
// checksum; the sink cannot go back, so those writes are left out and the
// stream keeps the "unknown" the encoder first wrote, which readers accept.
struct SinkFile
{
    const ByteSink& sink;
    sf_count_t end = 0;      // bytes handed to the sink
    sf_count_t position = 0; // where libsndfile believes it writes
    bool failed = false;
};

SinkFile& sinkFile(void* user)
{
    return *static_cast<SinkFile*>(user);
}

sf_count_t fileLength(void* user)
{
    return sinkFile(user).end;
}

sf_count_t seekFile(sf_count_t offset, int whence, void* user)
{
    SinkFile& file = sinkFile(user);
    const sf_count_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.end : 0;
    if (base + offset < 0 || base + offset > file.end)
        return -1;
    file.position = base + offset;
    return file.position;
}

sf_count_t readFile(void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t writeFile(const void* data, sf_count_t size, void* user)
{
    SinkFile& file = sinkFile(user);
    if (file.position < file.end) // going back over what the sink already has
    {
        file.position += size;
        return size;
    }
    if (file.failed || !file.sink(data, static_cast<std::size_t>(size)))
    {
        file.failed = true;
        return 0;
    }
    file.end += size;
    file.position = file.end;
    return size;
}

sf_count_t tellFile(void* user)
{
    return sinkFile(user).position;
}

bool encode(AudioFormat format, std::int64_t frames, const FrameSource& source, const ByteSink& sink)
{
    if (format == AudioFormat::wav)
    {
        const std::optional<WaveHeader> header = waveHeader(frames);
        if (!header || !sink(header->bytes, sizeof header->bytes))
            return false;
    }
    SF_VIRTUAL_IO io{fileLength, seekFile, readFile, writeFile, tellFile};
    SinkFile file{sink};
    SF_INFO info{};
    info.samplerate = audioSampleRate;
    info.channels = audioChannels;
    info.format = sndfileFormat(format);
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> encoder(sf_open_virtual(&io, SFM_WRITE, &info, &file), sf_close);
    if (!encoder)
        return false;
    sf_command(encoder.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(encoder.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const bool rendered = source([&](std::span<const float> block) {
        const sf_count_t count = static_cast<sf_count_t>(block.size() / audioChannels);
        return sf_writef_float(encoder.get(), block.data(), count) == count;
    });
    return sf_close(encoder.release()) == 0 && rendered && !file.failed;
}
}

FileContent audioContent(AudioFormat format, std::int64_t frames, FrameSource source)
{
    FileContent content;
    if (format == AudioFormat::wav)
        content.size = sizeof(WaveHeader::bytes) + static_cast<std::uint64_t>(frames) * audioChannels * 2;
    content.write = [format, frames, source = std::move(source)](const ByteSink& sink) {
        return encode(format, frames, source, sink);
    };
    return content;
}
