/*
 * Builds each encoder as a pair of closures that share one heap state, which lives as long as
 * either closure. flacEncoder sets libFLAC to 16-bit samples with the format's channels and rate,
 * the stream's length and the comments; each put then widens the samples to 32 bits, and finish
 * ends the stream. vorbisEncoder sets up VBR analysis and writes the three header packets on pages
 * of their own; each put then turns the samples into floats and drains the finished packets into
 * pages. Both write only forward into the sink, and a sink failure sets a flag that makes every
 * later call return false.
 */
#include "StreamEncoders.h"

#include <memory>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include "AudioFormat.h"

namespace
{
struct FlacState
{
    // The sink is held by reference, so it must outlive the encoder.
    const ByteSink& sink;
    FLAC__StreamEncoder* encoder = nullptr;
    FLAC__StreamMetadata* comments = nullptr;
    // A buffer reused on each call: libFLAC takes 32-bit samples, so every put copies its shorts
    // widened.
    std::vector<FLAC__int32> wide;
    bool failed = false;

    explicit FlacState(const ByteSink& to) : sink(to)
    {
    }
    FlacState(const FlacState&) = delete;
    FlacState& operator=(const FlacState&) = delete;
    ~FlacState()
    {
        // Either pointer may be null when setup stopped early.
        if (encoder)
            FLAC__stream_encoder_delete(encoder);
        if (comments)
            FLAC__metadata_object_delete(comments);
    }
};

FLAC__StreamEncoderWriteStatus writeFlac(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t, uint32_t, void* client)
{
    auto& state = *static_cast<FlacState*>(client);
    // Once a write has failed, no more bytes reach the sink, and the fatal status makes libFLAC
    // stop encoding.
    if (state.failed || !state.sink(buffer, bytes))
    {
        state.failed = true;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

bool addFlacComments(FlacState& state, const StreamComments& comments)
{
    state.comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!state.comments)
        return false;
    for (const auto& [name, text] : comments)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        // The entry's strings are allocated here, and appending with copy false hands them to the
        // comment block instead of copying them.
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), text.c_str()) ||
            !FLAC__metadata_object_vorbiscomment_append_comment(state.comments, entry, false))
            return false;
    }
    // A single block of comments; libFLAC writes the stream information block itself.
    return FLAC__stream_encoder_set_metadata(state.encoder, &state.comments, 1);
}
}

StreamEncoder flacEncoder(std::int64_t frames, const StreamComments& comments, const ByteSink& sink)
{
    auto state = std::make_shared<FlacState>(sink);
    state->encoder = FLAC__stream_encoder_new();
    FLAC__StreamEncoder* encoder = state->encoder;
    // If any setting is refused or initialisation fails, the encoder comes back with empty
    // functions, and the state is freed with its last shared pointer.
    if (!encoder || !FLAC__stream_encoder_set_channels(encoder, audioChannels) ||
        !FLAC__stream_encoder_set_bits_per_sample(encoder, 16) ||
        !FLAC__stream_encoder_set_sample_rate(encoder, audioSampleRate) ||
        !FLAC__stream_encoder_set_compression_level(encoder, 5) ||
        // Told now, the length stands in the stream's header from the start;
        // the checksum of the samples, which only going back could write,
        // stays the zeros that say it is not known.
        !FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(frames)) ||
        !addFlacComments(*state, comments) ||
        FLAC__stream_encoder_init_stream(encoder, writeFlac, nullptr, nullptr, nullptr, state.get()) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return {};
    return {[state](std::span<const short> samples) {
                // The frame count is the samples over the channels, so 2048 stereo shorts make
                // 1024 frames.
                state->wide.assign(samples.begin(), samples.end());
                return !state->failed &&
                       FLAC__stream_encoder_process_interleaved(state->encoder, state->wide.data(),
                                                                static_cast<uint32_t>(samples.size() / audioChannels));
            },
            [state] { return FLAC__stream_encoder_finish(state->encoder) && !state->failed; }};
}

namespace
{
// The stream's serial number: any fixed one serves a file of one stream.
constexpr int oggSerial = 1;
constexpr float vorbisQuality = 0.4f;

struct VorbisState
{
    const ByteSink& sink;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // `started` marks that dsp, block and stream have been set up; info and comment are set up in
    // the constructor whatever happens.
    bool started = false, failed = false;

    explicit VorbisState(const ByteSink& to) : sink(to)
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    VorbisState(const VorbisState&) = delete;
    VorbisState& operator=(const VorbisState&) = delete;
    ~VorbisState()
    {
        // Only the parts that were initialised are cleared, so a setup that failed early skips
        // dsp, block and stream.
        if (started)
        {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

bool writePage(VorbisState& state, const ogg_page& page)
{
    // Once `failed` is set, the short-circuit sends no more bytes; a page's header always goes
    // before its body.
    state.failed = state.failed || !state.sink(page.header, static_cast<std::size_t>(page.header_len)) ||
                   !state.sink(page.body, static_cast<std::size_t>(page.body_len));
    return !state.failed;
}

// Encodes what the analysis holds into packets and writes every page filled.
bool drainVorbis(VorbisState& state)
{
    ogg_packet packet;
    ogg_page page;
    // blockout returns 1 while a block is ready. Each block is analysed and passed to bitrate
    // management, and every packet that this releases goes into the Ogg stream.
    while (vorbis_analysis_blockout(&state.dsp, &state.block) == 1)
    {
        if (vorbis_analysis(&state.block, nullptr) != 0 || vorbis_bitrate_addblock(&state.block) != 0)
            return false;
        while (vorbis_bitrate_flushpacket(&state.dsp, &packet) == 1)
        {
            if (ogg_stream_packetin(&state.stream, &packet) != 0)
                return false;
            // pageout returns only full pages; a partial page waits for more packets or for the
            // final flush.
            while (ogg_stream_pageout(&state.stream, &page) != 0)
                if (!writePage(state, page))
                    return false;
        }
    }
    return !state.failed;
}
}

StreamEncoder vorbisEncoder(const StreamComments& comments, const ByteSink& sink)
{
    auto state = std::make_shared<VorbisState>(sink);
    // A failure here or at analysis initialisation leaves `started` false, so the destructor
    // clears only info and comment.
    if (vorbis_encode_init_vbr(&state->info, audioChannels, audioSampleRate, vorbisQuality) != 0)
        return {};
    for (const auto& [name, text] : comments)
        vorbis_comment_add_tag(&state->comment, name.c_str(), text.c_str());
    if (vorbis_analysis_init(&state->dsp, &state->info) != 0)
        return {};
    vorbis_block_init(&state->dsp, &state->block);
    // The fixed serial makes two renderings of one piece give the same bytes.
    ogg_stream_init(&state->stream, oggSerial);
    state->started = true;
    ogg_packet header, commentHeader, codeHeader;
    if (vorbis_analysis_headerout(&state->dsp, &state->comment, &header, &commentHeader, &codeHeader) != 0)
        return {};
    // The identification, comment and codebook headers go in the order Vorbis requires.
    ogg_stream_packetin(&state->stream, &header);
    ogg_stream_packetin(&state->stream, &commentHeader);
    ogg_stream_packetin(&state->stream, &codeHeader);
    // The headers on pages of their own, before any audio, as Vorbis asks.
    const auto flush = [](VorbisState& vorbis) {
        ogg_page page;
        // A flush emits a page even when it is not full, so the headers end before the first audio
        // page and the last audio ends the stream.
        while (ogg_stream_flush(&vorbis.stream, &page) != 0)
            if (!writePage(vorbis, page))
                return false;
        return true;
    };
    if (!flush(*state))
        return {};
    return {[state](std::span<const short> samples) {
                const auto frames = static_cast<int>(samples.size() / audioChannels);
                // libvorbis gives one float array per channel. The interleaved shorts are split by
                // channel and scaled by 1/32768, so -32768 becomes -1.0 and 32767 falls just under
                // 1.0.
                float** buffer = vorbis_analysis_buffer(&state->dsp, frames);
                for (int i = 0; i < frames; ++i)
                    for (int channel = 0; channel < audioChannels; ++channel)
                        buffer[channel][i] = samples[static_cast<std::size_t>(i * audioChannels + channel)] / 32768.0f;
                // wrote tells libvorbis how many frames of the buffer now hold samples, so it must
                // follow the filling.
                return !state->failed && vorbis_analysis_wrote(&state->dsp, frames) == 0 && drainVorbis(*state);
            },
            [state, flush] {
                // No more samples: the last packet ends the stream.
                return !state->failed && vorbis_analysis_wrote(&state->dsp, 0) == 0 && drainVorbis(*state) &&
                       flush(*state);
            }};
}
