// What the audio tests and benchmarks measure, as one line of JSON:
//   audio_facts FILE              the file's format, length, loudness (EBU R128,
//                                 libebur128), true and sample peaks, clipped
//                                 samples and a checksum of its 16-bit samples
//   audio_facts --plan FONT MIDI  the gain and length the program's audio stage
//                                 plans for the MIDI file's events (read by the
//                                 MIDI library) with the SoundFont, and
//                                 the true peak it found beside that of every
//                                 frame it rendered, metered whole
//   audio_facts --scale GAIN IN OUT  the float WAV file IN times GAIN, as a
//                                 16-bit WAV file OUT written by libsndfile
//   audio_facts --render FONT MIDI OUT  the frames the audio stage plays for
//                                 the MIDI file at measuringGain, as a float WAV
//                                 file OUT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <ebur128.h>
#include <sndfile.h>

#include "AudioFormat.h"
#include "AudioLevel.h"
#include "RenderStore.h"
#include "SequenceEvents.h"

namespace
{
bool readMidiFile(const char* path, juce::MidiFile& midi)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    return midi.readFrom(stream, false);
}

int describeFile(const char* path)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path, SFM_READ, &info), sf_close);
    if (!file)
    {
        std::fprintf(stderr, "audio_facts: %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    ebur128_state* meter =
        ebur128_init(static_cast<unsigned>(info.channels), static_cast<unsigned long>(info.samplerate),
                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    std::vector<short> block(static_cast<std::size_t>(4096 * info.channels));
    std::uint64_t checksum = 1469598103934665603ULL; // FNV-1a over the samples' bytes, little-endian
    std::int64_t frames = 0, clipped = 0;
    for (;;)
    {
        const sf_count_t got = sf_readf_short(file.get(), block.data(), 4096);
        if (got <= 0)
            break;
        const std::size_t samples = static_cast<std::size_t>(got * info.channels);
        for (std::size_t i = 0; i < samples; ++i)
        {
            const auto value = static_cast<std::uint16_t>(block[i]);
            for (const unsigned byte : {value & 0xFFu, static_cast<unsigned>(value >> 8u)})
                checksum = (checksum ^ byte) * 1099511628211ULL;
            clipped += block[i] == 32767 || block[i] == -32768;
        }
        ebur128_add_frames_short(meter, block.data(), static_cast<std::size_t>(got));
        frames += got;
    }
    double loudness = 0, truePeak = 0, samplePeak = 0;
    ebur128_loudness_global(meter, &loudness);
    for (unsigned c = 0; c < static_cast<unsigned>(info.channels); ++c)
    {
        double peak = 0;
        ebur128_true_peak(meter, c, &peak);
        truePeak = std::max(truePeak, peak);
        ebur128_sample_peak(meter, c, &peak);
        samplePeak = std::max(samplePeak, peak);
    }
    ebur128_destroy(&meter);
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const char* type = major == SF_FORMAT_WAV    ? "wav"
                       : major == SF_FORMAT_FLAC ? "flac"
                       : major == SF_FORMAT_OGG  ? "ogg"
                                                 : "other";
    std::printf("{\"type\": \"%s\", \"rate\": %d, \"channels\": %d, \"frames\": %lld, \"loudness\": %.3f, "
                "\"true_peak\": %.3f, \"sample_peak\": %.3f, \"clipped\": %lld, \"checksum\": \"%016llx\"}\n",
                type, info.samplerate, info.channels, static_cast<long long>(frames),
                std::isfinite(loudness) ? loudness : -999.0, truePeak > 0 ? 20 * std::log10(truePeak) : -999.0,
                samplePeak > 0 ? 20 * std::log10(samplePeak) : -999.0, static_cast<long long>(clipped),
                static_cast<unsigned long long>(checksum));
    return 0;
}

int describePlan(const char* soundFont, const char* midiPath)
{
    juce::MidiFile midi;
    juce::MidiMessageSequence merged;
    Piano piano = loadPiano(soundFont, measuringGain);
    RenderStore store;
    if (!readMidiFile(midiPath, midi) || !piano.synth || !openRenderStore(store))
        return 1;
    const PieceEvents events = fileEvents(midi, merged);
    const std::optional<AudioPlan> plan = planAudio(piano, events, store);
    if (!plan)
        return 1;
    // The true peak of every frame kept, metered whole, beside the plan's.
    ebur128_state* meter = ebur128_init(audioChannels, audioSampleRate, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> block(4096 * audioChannels);
    for (std::int64_t start = 0; start < store.frames; start += 4096)
    {
        const auto count = std::min<std::int64_t>(4096, store.frames - start);
        if (!readFrames(store, start, std::span(block.data(), static_cast<std::size_t>(count) * audioChannels)))
            return 1;
        ebur128_add_frames_float(meter, block.data(), static_cast<std::size_t>(count));
    }
    double wholePeak = 0;
    for (unsigned c = 0; c < audioChannels; ++c)
    {
        double peak = 0;
        ebur128_true_peak(meter, c, &peak);
        wholePeak = std::max(wholePeak, peak);
    }
    ebur128_destroy(&meter);
    std::printf("{\"gain\": \"%.9g\", \"fluidsynth_gain\": \"%.17g\", \"frames\": %lld, \"loudness\": %.3f, "
                "\"true_peak\": %.17g, \"whole_true_peak\": %.17g, \"metered_blocks\": %lld, \"blocks\": %lld}\n",
                static_cast<float>(plan->gain), plan->gain * measuringGain, static_cast<long long>(plan->frames),
                plan->loudness, plan->truePeak, 20 * std::log10(wholePeak), static_cast<long long>(plan->peakBlocks),
                static_cast<long long>(plan->blocks));
    return 0;
}

// The frames the audio stage renders for the MIDI file at measuringGain,
// from its start until the sound may have rung out after its last event, as
// a float WAV file.
int renderFile(const char* soundFont, const char* midiPath, const char* outPath)
{
    juce::MidiFile midi;
    juce::MidiMessageSequence merged;
    if (!readMidiFile(midiPath, midi))
        return 1;
    const PieceEvents events = fileEvents(midi, merged);
    Piano piano = loadPiano(soundFont, measuringGain);
    SF_INFO info{};
    info.samplerate = audioSampleRate;
    info.channels = audioChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> out(sf_open(outPath, SFM_WRITE, &info), sf_close);
    if (!piano.synth || !out)
        return 1;
    std::int64_t left = static_cast<std::int64_t>(longestRelease * audioSampleRate) / pianoBlockFrames + 1;
    const bool played = playMidi(piano, events, [&](std::span<const float> frames, bool ended) {
                                     const auto count = static_cast<sf_count_t>(frames.size() / audioChannels);
                                     return sf_writef_float(out.get(), frames.data(), count) == count &&
                                            (!ended || --left > 0);
                                 });
    return played ? 0 : 1;
}

// FluidSynth's float frames at `gain`, written as 16-bit samples by
// libsndfile as FluidSynth's file renderer has it write them.
int scaleFile(const char* gainText, const char* inPath, const char* outPath)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> in(sf_open(inPath, SFM_READ, &info), sf_close);
    if (!in)
        return 1;
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = info.channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> out(sf_open(outPath, SFM_WRITE, &outInfo), sf_close);
    if (!out)
        return 1;
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto gain = static_cast<float>(std::strtod(gainText, nullptr));
    std::vector<float> block(static_cast<std::size_t>(4096 * info.channels));
    for (sf_count_t got; (got = sf_readf_float(in.get(), block.data(), 4096)) > 0;)
    {
        for (std::size_t i = 0; i < static_cast<std::size_t>(got * info.channels); ++i)
            block[i] *= gain;
        if (sf_writef_float(out.get(), block.data(), got) != got)
            return 1;
    }
    return 0;
}
}

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--render") == 0)
        return renderFile(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "--scale") == 0)
        return scaleFile(argv[2], argv[3], argv[4]);
    if (argc == 2)
        return describeFile(argv[1]);
    if (argc == 4 && std::strcmp(argv[1], "--plan") == 0)
        return describePlan(argv[2], argv[3]);
    std::fprintf(stderr, "usage: audio_facts FILE | audio_facts --plan FONT MIDI | audio_facts --scale GAIN IN OUT | audio_facts --render FONT MIDI OUT\n");
    return 2;
}
