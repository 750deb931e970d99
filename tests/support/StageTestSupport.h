// Shared by the learning and composition tests: readable comparisons of
// learned Patterns, numbered chord tokens, and Standard MIDI Files written
// byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include "EmbeddedResources.h"
#include "PatternLibrary.h"
#include "StyleCatalog.h"
#include "StyleTemplate.h"
#include "SuccessorTable.h"
#include "Template.h"

inline bool operator==(const PatternNote& a, const PatternNote& b)
{
    return a.offset == b.offset && a.note == b.note && a.velocity == b.velocity && a.length == b.length;
}

inline void PrintTo(const PatternNote& n, std::ostream* os)
{
    if (n.note == pedalMarker && n.length == pedalMarker)
        *os << "{pedal @" << n.offset << " value " << n.velocity << "}";
    else
        *os << "{@" << n.offset << " note " << n.note << " vel " << n.velocity << " len " << n.length << "}";
}

namespace stagetest
{
inline PatternNote noteAt(double offset, int note, int velocity, double length)
{
    return {offset, note, velocity, length};
}

inline PatternNote pedalAt(double offset, int value)
{
    return {offset, pedalMarker, value, static_cast<double>(pedalMarker)};
}

// Tokens "t0", "t1", ... with `token` put at the given segments.
inline QStringList numberedTokens(int count, const QString& token = {}, std::initializer_list<int> at = {})
{
    QStringList tokens;
    for (int i = 0; i < count; ++i)
        tokens.append(QStringLiteral("t%1").arg(i));
    for (int i : at)
        tokens[i] = token;
    return tokens;
}

// Token -> its Patterns, as plain standard containers so that gtest prints
// them readably on a mismatch.
using Library = std::map<std::string, std::vector<std::vector<PatternNote>>>;

// The tokens of `library` that hold at least one Pattern, with their
// Patterns. A token whose list stayed empty counts as absent, as it does for
// rendering.
inline Library learnedLibrary(const PatternLibrary& library)
{
    Library result;
    for (auto it = library.cbegin(); it != library.cend(); ++it)
    {
        if (it.value().isEmpty())
            continue;
        auto& patterns = result[it.key().toStdString()];
        for (const Pattern& p : it.value())
            patterns.emplace_back(p.cbegin(), p.cend());
    }
    return result;
}

inline PatternLibrary libraryOf(const Library& library)
{
    PatternLibrary result;
    for (const auto& [token, patterns] : library)
    {
        QList<Pattern>& list = result[QString::fromStdString(token)];
        for (const auto& p : patterns)
            list.append(Pattern(p.cbegin(), p.cend()));
    }
    return result;
}

// The template compiled into the program, as a run without --style learns it.
inline Template embeddedTemplate()
{
    std::optional<Template> model = learnStyle(defaultStyle());
    EXPECT_TRUE(model.has_value()) << "the embedded template cannot be learned";
    return model ? std::move(*model) : Template{};
}

// The embedded performance's first track, prepared as learning prepares it.
inline juce::MidiMessageSequence embeddedTemplateTrack()
{
    juce::MidiFile file;
    EXPECT_TRUE(loadTemplatePerformance(embeddedResource(embeddedPerformancePath), file));
    return prepareTemplateTrack(std::move(file));
}

// ---- Standard MIDI Files by hand ------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// One track event at an absolute tick; the writer turns ticks into deltas, so
// events must be listed in tick order (the order within a tick is file order).
struct TrackEvent
{
    int tick;
    Bytes bytes;
};

using Track = std::vector<TrackEvent>;

inline TrackEvent noteOn(int tick, int channel, int note, int velocity)
{
    return {tick, {static_cast<std::uint8_t>(0x90 | (channel - 1)), static_cast<std::uint8_t>(note),
                   static_cast<std::uint8_t>(velocity)}};
}

inline TrackEvent noteOff(int tick, int channel, int note)
{
    return {tick, {static_cast<std::uint8_t>(0x80 | (channel - 1)), static_cast<std::uint8_t>(note), 0x40}};
}

inline TrackEvent controller(int tick, int channel, int number, int value)
{
    return {tick, {static_cast<std::uint8_t>(0xB0 | (channel - 1)), static_cast<std::uint8_t>(number),
                   static_cast<std::uint8_t>(value)}};
}

inline TrackEvent pedal(int tick, int channel, int value)
{
    return controller(tick, channel, 64, value);
}

inline void appendBigEndian(Bytes& out, std::uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendVariableLength(Bytes& out, std::uint32_t value)
{
    Bytes groups{static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0)
        groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    out.insert(out.end(), groups.begin(), groups.end());
}

// A whole file: "MThd" of the given format and 960 ticks per quarter note,
// then one "MTrk" chunk per track, each closed by an end-of-track event.
inline Bytes midiFileBytes(const std::vector<Track>& tracks, int format = 0)
{
    Bytes out{'M', 'T', 'h', 'd'};
    appendBigEndian(out, 6, 4);
    appendBigEndian(out, static_cast<std::uint32_t>(format), 2);
    appendBigEndian(out, static_cast<std::uint32_t>(tracks.size()), 2);
    appendBigEndian(out, 960, 2);
    for (const Track& track : tracks)
    {
        Bytes body;
        int tick = 0;
        for (const TrackEvent& e : track)
        {
            appendVariableLength(body, static_cast<std::uint32_t>(e.tick - tick));
            tick = e.tick;
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        appendBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Reads the bytes as the program reads its template.
// The first `count` bytes of a file: a file cut short.
inline Bytes firstBytes(Bytes bytes, std::size_t count)
{
    bytes.resize(count);
    return bytes;
}

inline bool readMidiFile(const Bytes& bytes, juce::MidiFile& file, bool linkNoteEnds = true)
{
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    return file.readFrom(stream, linkNoteEnds);
}
}
