#include "AudioEncoding.h"

#include <memory>
#include <string>
#include <optional>
#include <vector>
#include <utility>

#include <sndfile.h>

#include "StreamEncoders.h"

namespace
{
// libsndfile's view of the save's sink (or of memory): a file written from
// start to end, for its 16-bit PCM writer, which never goes back.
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
    // A failed sink takes no more bytes, but libsndfile is told they were
    // written: its Vorbis writer, told of a failure, would not free its
    // encoder when closed. The rendering stops at the next block instead.
    if (file.failed || !file.sink(data, static_cast<std::size_t>(size)))
    {
        file.failed = true;
        return size;
    }
    file.end += size;
    file.position = file.end;
    return size;
}

sf_count_t tellFile(void* user)
{
    return sinkFile(user).position;
}

using SoundFile = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

SoundFile openSinkFile(SinkFile& file, int format, std::int64_t frames)
{
    SF_VIRTUAL_IO io{fileLength, seekFile, readFile, writeFile, tellFile};
    SF_INFO info{};
    info.samplerate = audioSampleRate;
    info.channels = audioChannels;
    info.format = format;
    info.frames = frames;
    SoundFile sound(sf_open_virtual(&io, SFM_WRITE, &info, &file), sf_close);
    if (sound)
        sf_command(sound.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE); // as FluidSynth's file renderer sets it
    return sound;
}

bool closeSinkFile(SoundFile& sound, const SinkFile& file)
{
    return sf_close(sound.release()) == 0 && !file.failed;
}

// The samples go through libsndfile's 16-bit PCM writer, so that they are
// the ones FluidSynth's file renderer writes: into the sink after the WAV
// header, or into memory and from there, as 16-bit samples, to the FLAC or
// Vorbis encoder (StreamEncoders.h; FLAC then decodes to the WAV file's
// samples).
bool encode(AudioFormat format, std::int64_t frames, const FrameSource& source, const AudioLabel& label,
            const ByteSink& sink)
{
    const auto put = [&](std::span<const float> block, SoundFile& pcm) {
        const auto count = static_cast<sf_count_t>(block.size() / audioChannels);
        return sf_writef_float(pcm.get(), block.data(), count) == count;
    };
    constexpr int rawPcm = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    if (format == AudioFormat::wav)
    {
        const std::vector<unsigned char> info = waveInfoChunk(label);
        const std::optional<WaveHeader> header = waveHeader(frames, info.size());
        if (!header || !sink(header->bytes, sizeof header->bytes))
            return false;
        SinkFile file{sink};
        SoundFile pcm = openSinkFile(file, rawPcm, frames);
        if (!pcm)
            return false;
        const bool rendered = source([&](std::span<const float> block) { return put(block, pcm) && !file.failed; });
        return closeSinkFile(pcm, file) && rendered && (info.empty() || sink(info.data(), info.size()));
    }

    StreamComments comments;
    for (const auto& [name, text] : {std::pair{"TITLE", &label.title}, std::pair{"SOFTWARE", &label.software},
                                     std::pair{"COMMENT", &label.comment}})
        if (!text->empty())
            comments.emplace_back(name, *text);
    const StreamEncoder encoder = format == AudioFormat::flac ? flacEncoder(frames, comments, sink)
                                                              : vorbisEncoder(comments, sink);
    std::vector<unsigned char> bytes;
    const ByteSink memory = [&bytes](const void* data, std::size_t size) {
        const auto* start = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), start, start + size);
        return true;
    };
    SinkFile converted{memory};
    SoundFile pcm = openSinkFile(converted, rawPcm, frames);
    if (!encoder.put || !pcm)
        return false;
    std::vector<short> samples;
    const bool rendered = source([&](std::span<const float> block) {
        bytes.clear();
        converted.position = converted.end = 0;
        if (!put(block, pcm) || bytes.size() != block.size() * 2)
            return false;
        samples.resize(block.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return encoder.put(samples);
    });
    return rendered && encoder.finish();
}
}

FileContent audioContent(AudioFormat format, std::int64_t frames, FrameSource source, const AudioLabel& label)
{
    FileContent content;
    if (format == AudioFormat::wav)
        content.size = sizeof(WaveHeader::bytes) + static_cast<std::uint64_t>(frames) * audioChannels * 2 +
                       waveInfoChunk(label).size();
    content.write = [format, frames, source = std::move(source), label](const ByteSink& sink) {
        return encode(format, frames, source, label, sink);
    };
    return content;
}

std::vector<unsigned char> waveInfoChunk(const AudioLabel& label)
{
    auto littleEndian = [](std::size_t value) {
        std::string bytes(4, '\0');
        for (std::size_t i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    std::string texts;
    for (const auto& [id, text] : {std::pair{"INAM", &label.title}, std::pair{"ISFT", &label.software},
                                   std::pair{"ICMT", &label.comment}})
        if (!text->empty()) // each text ends in a zero byte, padded to an even length
            texts += std::string(id) + littleEndian(text->size() + 1) + *text + std::string(1 + (text->size() + 1) % 2, '\0');
    if (texts.empty())
        return {};
    const std::string chunk = "LIST" + littleEndian(texts.size() + 4) + "INFO" + texts;
    return {chunk.begin(), chunk.end()};
}
