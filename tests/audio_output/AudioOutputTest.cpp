/*
 * Checks the audio output stage against outside references: format choice by extension, the WAV
 * header, SoundFont checks, levelling gain, the loudness and true-peak meters beside libebur128,
 * encoding to WAV, FLAC and Ogg Vorbis read back through libsndfile, and the MIDI player's clock.
 * A FrameSource is a callback that pushes interleaved stereo float blocks to a put function and
 * gives up with false when put refuses one. FileContent::write likewise pushes bytes to a sink
 * that returns false to stop. Temporary files are named by process id and removed after use.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "AudioEncoding.h"
#include "AudioFormat.h"
#include "AudioLevel.h"
#include "Loudness.h"
#include "MidiPlayback.h"
#include "TruePeak.h"
#include "SoundFont.h"

namespace
{
namespace fs = std::filesystem;

TEST(AudioFormat, FollowsTheExtension)
{
    // Only the last extension counts, in any letter case, and "-" also gives WAV; a dot in a
    // folder name, an empty extension or none at all give no format.
    const std::pair<const char*, std::optional<AudioFormat>> cases[] = {
        {"piece.wav", AudioFormat::wav},     {"PIECE.WAV", AudioFormat::wav},    {"-", AudioFormat::wav},
        {"dir/piece.flac", AudioFormat::flac}, {"p.ogg", AudioFormat::vorbis},  {"p.Oga", AudioFormat::vorbis},
        {"a.b.flac", AudioFormat::flac},     {".wav", AudioFormat::wav},
        {"p.mp3", {}}, {"p.wave", {}}, {"wav", {}}, {"p.", {}}, {"dir.wav/p", {}}, {"", {}}, {"p.mid", {}},
    };
    for (const auto& [path, format] : cases)
        EXPECT_EQ(audioFormatOfPath(path), format) << '"' << path << '"';
}

TEST(AudioFormat, WaveHeaderTellsTheLength)
{
    const std::optional<WaveHeader> header = waveHeader(1000);
    ASSERT_TRUE(header);
    const std::string bytes(reinterpret_cast<const char*>(header->bytes), sizeof header->bytes);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // Builds a little-endian 32-bit word; the top byte is made unsigned before the shift by 24 so
    // it cannot overflow int.
    const auto word = [&](int at) {
        return header->bytes[at] | header->bytes[at + 1] << 8 | header->bytes[at + 2] << 16 |
               static_cast<unsigned>(header->bytes[at + 3]) << 24;
    };
    EXPECT_EQ(word(40), 4000u);      // 1000 frames of two 16-bit samples
    EXPECT_EQ(word(4), 4000u + 36);  // all after the first eight bytes
    EXPECT_EQ(word(24), 44100u);
    // The longest length a 32-bit size holds, and one frame more.
    EXPECT_TRUE(waveHeader((0xFFFFFFFFLL - 36) / 4));
    // (4294967295 - 36) / 4 is 1073741814 frames, whose 4294967256 data bytes plus 36 still fit in
    // 32 bits; one frame more needs 4294967296, so no header is given.
    EXPECT_FALSE(waveHeader((0xFFFFFFFFLL - 36) / 4 + 1));
}

class SoundFontFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder per process keeps concurrent runs apart; TearDown removes it with everything
        // written into it.
        folder = fs::temp_directory_path() / ("palimora-soundfont-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string file(const char* name, const std::string& content)
    {
        const fs::path path = folder / name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    fs::path folder;
};

TEST_F(SoundFontFiles, EachProblemIsToldAndAGoodStartPasses)
{
    const std::string missing = (folder / "none.sf2").string();
    // The two-argument call with a null first argument names the missing path with install advice;
    // the one-argument call reports the system's error for that path.
    EXPECT_EQ(soundFontProblem(nullptr, missing.c_str()),
              "no General MIDI SoundFont at " + missing +
                  ": install the package fluid-soundfont-gm or give --soundfont FILE");
    EXPECT_EQ(soundFontProblem(missing.c_str()),
              "cannot read the SoundFont " + missing + ": No such file or directory");
    const std::string text = file("text.sf2", "not a SoundFont at all");
    EXPECT_EQ(soundFontProblem(text.c_str()), text + " is not a SoundFont");
    // The length 16 is given because the literal holds null bytes that would otherwise end the
    // string; a RIFF file of form WAVE is refused like plain text.
    const std::string wave = file("wave.sf2", std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
    EXPECT_EQ(soundFontProblem(wave.c_str()), wave + " is not a SoundFont");
    EXPECT_EQ(soundFontProblem(folder.c_str()), "the SoundFont " + folder.string() + " is not a regular file");
    // Only the start is checked: a RIFF header of form sfbk followed by LIST passes, though
    // nothing more of the file exists.
    const std::string start = file("start.sf2", std::string("RIFF\x10\0\0\0sfbkLIST", 16));
    EXPECT_EQ(soundFontProblem(start.c_str()), "");
    // Only FluidSynth can tell that the rest of it is missing.
    EXPECT_FALSE(loadPiano(start.c_str(), measuringGain).synth);
}

TEST(AudioLevel, GainMeetsTheLoudnessOrThePeakCeiling)
{
    const struct
    {
        const char* name;
        double loudness, truePeak; // measured at measuringGain
        double change;             // in dB
    } cases[] = {
        {"quiet, peaks low: to the loudness", -29.0, -12.0, 10.0},
        {"loud: turned down", -15.0, -1.0, -4.0},
        {"peaks high above the loudness: the peak decides, 0.05 dB below the ceiling", -25.0, -5.0, 3.95},
        {"already there", -19.0, -10.0, 0.0},
    };
    // The cases agree with a target of -19 LUFS and a ceiling of -1 dB less 0.05: at -25 LUFS the
    // wanted +6 dB would lift the -5 dB peak past it, so the gain is 3.95 dB, leaving the peak at
    // -1.05.
    for (const auto& c : cases)
        EXPECT_NEAR(20 * std::log10(levellingGain(c.loudness, c.truePeak)), c.change, 1e-9) << c.name;
    // Silence measures -infinity, and the gain stays 1 rather than growing without bound.
    EXPECT_EQ(levellingGain(-HUGE_VAL, -HUGE_VAL), 1.0) << "silence";
    // -90 LUFS would want +71 dB; the gain is held so that, times measuringGain, it comes to
    // exactly 10.
    EXPECT_EQ(levellingGain(-90.0, -70.0) * measuringGain, 10.0) << "FluidSynth's largest gain";
}

// libebur128's integrated loudness of interleaved stereo frames.
double libraryLoudness(const std::vector<float>& frames)
{
    ebur128_state* meter = ebur128_init(2, 44100, EBUR128_MODE_I);
    // The count passed is stereo frames, half the number of floats.
    ebur128_add_frames_float(meter, frames.data(), frames.size() / 2);
    double loudness = 0;
    ebur128_loudness_global(meter, &loudness);
    ebur128_destroy(&meter);
    return loudness;
}

TEST(Loudness, MeasuresAsLibebur128Does)
{
    // Seconds of a tone of `hertz` at `level`, left and right (the right at
    // half the amplitude), after the frames given.
    const auto tone = [](std::vector<float> frames, double seconds, double hertz, double level) {
        for (int i = 0; i < static_cast<int>(seconds * 44100); ++i)
        {
            const auto value = static_cast<float>(level * std::sin(2 * M_PI * hertz * i / 44100.0));
            frames.insert(frames.end(), {value, value / 2});
        }
        return frames;
    };
    // Nested tone calls append, so the innermost tone plays first; the cases reach the weighting
    // filter's shelf and high-pass and both gates.
    const struct
    {
        const char* name;
        std::vector<float> frames;
    } cases[] = {
        {"a steady tone", tone({}, 3, 997, 0.1)},
        {"above the shelf, louder than it reads", tone({}, 3, 6000, 0.1)},
        {"below the high-pass, softer than it reads", tone({}, 3, 30, 0.1)},
        {"a whisper (-77 LUFS) before a soft tone: the absolute gate", tone(tone({}, 6, 997, 0.0002), 2, 997, 0.001)},
        {"a soft passage after a loud one: the relative gate", tone(tone({}, 2, 440, 0.5), 6, 440, 0.02)},
        {"in pieces of any length", tone(tone(tone({}, 1.234, 220, 0.3), 0.8, 3000, 0.05), 2.5, 100, 0.4)},
    };
    for (const auto& c : cases)
    {
        LoudnessMeter meter;
        // Feeds 1000 frames at a time with a shorter last piece, so the result must not hang on
        // where the pieces end.
        for (std::size_t at = 0; at < c.frames.size(); at += 2 * 1000)
            addLoudness(meter, std::span(c.frames).subspan(at, std::min<std::size_t>(2 * 1000, c.frames.size() - at)));
        EXPECT_NEAR(integratedLoudness(meter), libraryLoudness(c.frames), 0.01) << c.name;
    }
    LoudnessMeter silent;
    // Two seconds of zeros leave no block above the absolute gate, so no loudness can be
    // integrated.
    addLoudness(silent, std::vector<float>(2 * 44100));
    EXPECT_EQ(integratedLoudness(silent), -HUGE_VAL) << "silence";
}

// libebur128's true peak of interleaved stereo frames, read whole.
double libraryTruePeak(const std::vector<float>& frames)
{
    ebur128_state* meter = ebur128_init(2, 44100, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(meter, frames.data(), frames.size() / 2);
    double peak = 0;
    // The meter's single peak is compared with the louder channel's linear true peak.
    for (unsigned channel = 0; channel < 2; ++channel)
    {
        double channelPeak = 0;
        ebur128_true_peak(meter, channel, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&meter);
    return peak;
}

TEST(TruePeak, MetersAsLibebur128DoesWhereverThePeakFalls)
{
    // Frames from a function of the frame's index, left and right.
    const auto signal = [](int frames, auto value) {
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
        {
            out[2 * static_cast<std::size_t>(i)] = value(i, 0);
            out[2 * static_cast<std::size_t>(i) + 1] = value(i, 1);
        }
        return out;
    };
    // Twelve samples whose signs follow the interpolator's coefficients half
    // way between two frames: its largest overshoot, 1.86 times the samples.
    const auto overshoot = [](int centre, float height) {
        return [=](int i, int) {
            const int k = i - centre;
            const int distance = k >= 0 ? k : -1 - k;
            return k >= -6 && k < 6 ? (distance % 2 == 0 ? height : -height) : 0.0f;
        };
    };
    const struct
    {
        const char* name;
        std::vector<float> frames;
    } cases[] = {
        {"a sine, right louder", signal(5000, [](int i, int c) { return (0.3f + 0.2f * c) * std::sin(0.7f * i); })},
        {"overshoot across a block boundary", signal(4096, overshoot(1024, 0.4f))},
        {"overshoot in the right channel, quieter samples than before it",
         signal(8192, [&](int i, int c) { return i < 100 ? 0.35f : c == 1 ? overshoot(6000, 0.3f)(i, c) : 0.0f; })},
        {"a lone sample just after a block", signal(3000, [](int i, int) { return i == 1024 ? 0.9f : 0.0f; })},
        {"silence", signal(2048, [](int, int) { return 0.0f; })},
    };
    for (const auto& c : cases)
        for (const std::size_t block : {std::size_t{1024}, std::size_t{7}})
        {
            TruePeakMeter meter;
            for (std::size_t at = 0; at < c.frames.size(); at += 2 * block)
                addTruePeak(meter, std::span(c.frames).subspan(at, std::min(2 * block, c.frames.size() - at)));
            EXPECT_NEAR(meter.peak, libraryTruePeak(c.frames), 1e-6) << c.name << ", blocks of " << block;
        }
}

// A second of a chord's worth of sines, with a peak of `peak`, in blocks.
FrameSource sines(double peak, int blocks)
{
    // One buffer is refilled for each of `blocks` blocks of 1000 frames; t counts from the first
    // block, so blocks join without a jump, and averaging two unit sines keeps every value within
    // plus or minus peak.
    return [peak, blocks](const auto& put) {
        std::vector<float> block(2 * 1000);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 1000; ++i)
            {
                const double t = (b * 1000 + i) / 44100.0;
                const double value = peak * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 330 * t)) / 2;
                block[2 * i] = block[2 * i + 1] = static_cast<float>(value);
            }
            if (!put(block))
                return false;
        }
        return true;
    };
}

// The sink always accepts, so a false from write can only come from the content itself.
std::vector<unsigned char> written(const FileContent& content)
{
    std::vector<unsigned char> bytes;
    const bool ok = content.write([&](const void* data, std::size_t size) {
        const auto* start = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), start, start + size);
        return true;
    });
    EXPECT_TRUE(ok);
    return bytes;
}

// The 16-bit samples libsndfile reads from `bytes`, and the file's format.
std::vector<short> decoded(const std::vector<unsigned char>& bytes, SF_INFO& info)
{
    // Every call reuses one path per process and removes the file before returning.
    const fs::path path = fs::temp_directory_path() / ("palimora-audio-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A file libsndfile cannot open yields an empty vector, so the callers' comparisons fail
    // instead of reading through a null handle.
    std::vector<short> samples(file ? static_cast<std::size_t>(info.frames * info.channels) : 0);
    if (file)
    {
        EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
        sf_close(file);
    }
    fs::remove(path);
    return samples;
}

TEST(AudioEncoding, EachFormatDecodesToItsFrames)
{
    // 44 blocks of 1000 frames give the 44000 frames the content is told to hold.
    const FrameSource source = sines(0.5, 44);
    SF_INFO info;
    const std::vector<unsigned char> wav = written(audioContent(AudioFormat::wav, 44000, source));
    EXPECT_EQ(wav.size(), *audioContent(AudioFormat::wav, 44000, source).size) << "the size told beforehand";
    const std::vector<short> samples = decoded(wav, info);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    // 44000 frames of two channels make 88000 samples.
    ASSERT_EQ(samples.size(), 88000u);
    // Frame 30's left sample, scaled back by 32767, must match the source within one 16-bit step.
    EXPECT_NEAR(samples[2 * 30] / 32767.0, 0.5 * (std::sin(2 * M_PI * 220 * 30 / 44100.0) +
                                                   std::sin(2 * M_PI * 330 * 30 / 44100.0)) / 2, 1.0 / 32767);

    const std::vector<unsigned char> flac = written(audioContent(AudioFormat::flac, 44000, source));
    EXPECT_EQ(decoded(flac, info), samples) << "FLAC holds the WAV file's samples";
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    const std::vector<unsigned char> ogg = written(audioContent(AudioFormat::vorbis, 44000, source));
    // Vorbis is lossy, so only the number of samples is compared.
    EXPECT_EQ(decoded(ogg, info).size(), samples.size());
    EXPECT_EQ(info.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(written(audioContent(AudioFormat::vorbis, 44000, source)), ogg) << "the same bytes each time";
}

// Each format carries the label where readers look for it (a WAV file's INFO
// list after its samples, padded to even lengths; the Vorbis comments of FLAC
// and Ogg), the same bytes each time, over the same samples.
TEST(AudioEncoding, EachFormatCarriesItsLabel)
{
    const FrameSource source = sines(0.5, 44);
    // Two labels whose fields differ in length, with quotes and spaces in one comment, each
    // written in every format.
    for (const AudioLabel& label : {AudioLabel{"Piece in Eb major", "Palimora 1.0.0", "palimora --audio 'a b.ogg' p.mid 2 1"},
                                    AudioLabel{"Piece in C major", "Palimora 1.0", "palimora --audio a.ogg p.mid 2 -7"}})
        for (const AudioFormat format : {AudioFormat::wav, AudioFormat::flac, AudioFormat::vorbis})
        {
            SCOPED_TRACE(static_cast<int>(format));
            SCOPED_TRACE(label.comment);
            const FileContent content = audioContent(format, 44000, source, label);
            const std::vector<unsigned char> bytes = written(content);
            EXPECT_TRUE(written(audioContent(format, 44000, source, label)) == bytes) << "the same bytes each time";
            // The size is optional; a content that tells it beforehand must write exactly that
            // many bytes.
            if (content.size)
            {
                EXPECT_EQ(bytes.size(), *content.size);
            }
            const std::string path = (fs::temp_directory_path() / ("palimora-label-" + std::to_string(::getpid()))).string();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            auto text = [file](int kind) {
                const char* found = sf_get_string(file, kind);
                return std::string(found != nullptr ? found : "(none)");
            };
            EXPECT_EQ(text(SF_STR_TITLE), label.title);
            EXPECT_EQ(text(SF_STR_COMMENT), label.comment);
            // Only the start of the software string is compared, since what is read back may carry
            // more after it.
            EXPECT_EQ(text(SF_STR_SOFTWARE).substr(0, label.software.size()), label.software);
            EXPECT_EQ(info.frames, 44000);
            sf_close(file);
            fs::remove(path);
        }
    SF_INFO info;
    EXPECT_EQ(decoded(written(audioContent(AudioFormat::wav, 44000, source, {"t", "s", "c"})), info),
              decoded(written(audioContent(AudioFormat::wav, 44000, source)), info));
}

TEST(AudioEncoding, SamplesBeyondFullScaleAreClipped)
{
    SF_INFO info;
    // A peak of 1.9 drives the sines well past full scale, so both extremes must be held at the
    // 16-bit limits rather than wrap.
    const std::vector<short> samples = decoded(written(audioContent(AudioFormat::wav, 44000, sines(1.9, 44))), info);
    ASSERT_EQ(samples.size(), 88000u);
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768);
}

TEST(AudioEncoding, AFailingSinkOrRendererFailsTheContent)
{
    for (const AudioFormat format : {AudioFormat::wav, AudioFormat::flac, AudioFormat::vorbis})
    {
        std::size_t taken = 0;
        // The sink turns false once 100 bytes have arrived; the source is four times longer so
        // every encoder reaches that point.
        EXPECT_FALSE(audioContent(format, 44000 * 4, sines(0.5, 44 * 4)).write([&](const void*, std::size_t size) {
            taken += size;
            return taken < 100;
        })) << static_cast<int>(format);
        // The failing source hands over one block of 100 frames, matching the requested length,
        // then reports failure whatever put returned.
        const FrameSource failing = [](const auto& put) { return put(std::vector<float>(200)) && false; };
        EXPECT_FALSE(audioContent(format, 100, failing).write([](const void*, std::size_t) { return true; }));
    }
}

// The player's clock: whole milliseconds from the frames played, ticks
// rounded from them at the tempo in single precision, counted anew from
// the block where the tempo changed.
TEST(PlayerClock, CountsTicksAsTheMidiPlayerDoes)
{
    const PlayerClock start = playerClock(960, 500000);     // 0.5208333 ms a tick
    // A quarter of 250000 microseconds, counted from 1000 ms and tick 1920: at 88200 frames, 2000
    // ms, the 1000 ms more add 3840 ticks to make 5760.
    const PlayerClock faster = playerClock(960, 250000, 1000, 1920);
    const struct
    {
        const PlayerClock& clock;
        std::int64_t frames, msec, tick;
    } cases[] = {
        {start, 0, 0, 0},
        {start, 43, 0, 0},         // 0.98 ms: no whole millisecond yet
        {start, 64, 1, 2},         // 1.45 ms, 1 ms: 1.92 ticks
        {start, 44100, 1000, 1920},
        {faster, 44100, 1000, 1920},
        {faster, 88200, 2000, 5760}, // 1920 + 1000 ms at 0.2604 ms a tick
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(playerMsec(c.frames), c.msec) << c.frames;
        EXPECT_EQ(playerTick(c.clock, c.frames), c.tick) << c.frames;
    }
}

// Events kept in a vector, as a piece hands them over.
PieceEvents vectorEvents(const std::vector<PieceEvent>& events)
{
    // PieceEvents keeps only the vector's address, so the vector must outlive it.
    return {960, events.size(), &events, [](const void* piece, std::size_t index) {
                return (*static_cast<const std::vector<PieceEvent>*>(piece))[index];
            }};
}

// An event is handed over at the start of the first 64-frame block whose
// tick has reached it; a tempo change moves every later one, and the end of
// the track ends the piece whatever follows.
TEST(MidiPlayback, TheLastEventFallsInTheBlockThePlayerReachesIt)
{
    // Static, so the bytes outlive every event that refers to them.
    static const unsigned char note[] = {0x90, 60, 100};
    const PieceEvent played{0, note};
    const PieceEvent last{1920, note};
    // Worked frames: 1920 ticks at 0.5208 ms are 1000 ms, 44100 frames, and the first block
    // starting at or after that is 690 times 64, 44160; 960 ticks then 960 at double speed are 750
    // ms, 33075 frames, rounded up to 33088; 500 ms is 22050, rounded up to 22080. Each adds the
    // 64 frames of that block.
    const struct
    {
        const char* what;
        std::vector<PieceEvent> events;
        std::int64_t frames;
    } cases[] = {
        {"nothing: the end at once", {}, 64},
        {"at 120 a minute, 1000 ms", {played, last}, 44160 + 64},            // the first block from frame 44100
        {"twice as fast from tick 960", {played, {960, {}, 250000}, last}, 33088 + 64}, // 500 ms, then 250 more
        {"the track ends at tick 960", {played, {960, {}, 0, true}, last}, 22080 + 64},
    };
    for (const auto& c : cases)
    {
        const PieceEvents events = vectorEvents(c.events);
        EXPECT_EQ(framesToLastEvent(events), c.frames) << c.what;
    }
}

// A sink cannot go back: the streams tell their length from their first
// bytes (the FLAC header's sample count, read by libsndfile without a
// look at the last frame) and keep one serial number for every Ogg page.
TEST(AudioEncoding, CompressedStreamsAreWrittenFrontToBack)
{
    const std::vector<unsigned char> flac = written(audioContent(AudioFormat::flac, 44000, sines(0.5, 44)));
    // 42 bytes hold the four-byte marker, the metadata block header and the 34-byte stream
    // information.
    ASSERT_GT(flac.size(), 42u);
    // The 36-bit total-sample count sits in the low four bits of byte 21 and the whole of bytes 22
    // to 25.
    std::uint64_t length = flac[21] & 0x0Fu;
    for (int i = 22; i < 26; ++i)
        length = length << 8 | flac[static_cast<std::size_t>(i)];
    EXPECT_EQ(length, 44000u) << "the length in the stream information";

    const std::vector<unsigned char> ogg = written(audioContent(AudioFormat::vorbis, 44000, sines(0.5, 44)));
    std::size_t pages = 0;
    // Walks the Ogg pages: each has a 27-byte header whose byte 26 counts the lacing values that
    // follow, and those values sum to the page's body length.
    for (std::size_t at = 0; at + 27 <= ogg.size(); ++pages)
    {
        ASSERT_EQ(std::string(ogg.begin() + static_cast<std::ptrdiff_t>(at), ogg.begin() + static_cast<std::ptrdiff_t>(at) + 4), "OggS");
        // Bytes 14 to 17 hold the page's stream serial number, little-endian.
        EXPECT_EQ(ogg[at + 14] | ogg[at + 15] << 8 | ogg[at + 16] << 16 | ogg[at + 17] << 24, 1) << "page " << pages;
        std::size_t size = 27 + ogg[at + 26];
        for (std::size_t i = 0; i < ogg[at + 26]; ++i)
            size += ogg[at + 27 + i];
        at += size;
    }
    EXPECT_GT(pages, 2u);
    // Byte 5 is the first page's header type, whose 0x02 bit marks the start of a stream.
    EXPECT_EQ(ogg[5] & 0x02, 0x02) << "the first page begins the stream";
}
}
