// Helpers of the composition tests: a template and a random source of the
// test's own, the template learned from the embedded resources, forced random
// draws, rendered sequences as (tick, bytes) lists, and walks whose segments
// tell which token they played.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <ostream>
#include <vector>

#include "ChordWalk.h"
#include "ForcedDraws.h"
#include "PatternRendering.h"
#include "RandomSource.h"
#include "StageTestSupport.h"
#include "Template.h"

namespace stagetest
{
// A test's own template, empty until the test fills it, and random source.
class CompositionTables : public ::testing::Test
{
protected:
    // Seeds the test's source so that its next draws are the wanted ones.
    ::testing::AssertionResult forceDraws(const std::vector<testsupport::WantedDraw>& draws,
                                          std::uint32_t* used = nullptr)
    {
        return testsupport::forceDraws(random, draws, used);
    }

    WalkReport walk(std::int32_t beats, juce::MidiMessageSequence& sequence, const WalkOptions& options = {})
    {
        return walkChords(model, random, beats, sequence, options);
    }

    Template model;
    RandomSource random;
};

// The template learned from the embedded resources, as a run learns it; the
// performance's track is kept for tests that compare with it.
class EmbeddedTemplateTables : public CompositionTables
{
protected:
    void SetUp() override
    {
        CompositionTables::SetUp();
        model = embeddedTemplate();
        templateTrack = embeddedTemplateTrack();
    }

    juce::MidiMessageSequence templateTrack;
};

// The forced draws, by the names the composition tests use.
using testsupport::anyValue;
using testsupport::valueAfter;
using testsupport::WantedDraw;

struct TimedMessage
{
    double tick;
    Bytes bytes;

    bool operator==(const TimedMessage&) const = default;
};

inline void PrintTo(const TimedMessage& m, std::ostream* os)
{
    *os << "{" << m.tick << ":";
    for (std::uint8_t b : m.bytes)
        *os << " " << std::hex << static_cast<int>(b) << std::dec;
    *os << "}";
}

inline std::vector<TimedMessage> messagesOf(const juce::MidiMessageSequence& sequence)
{
    std::vector<TimedMessage> result;
    for (const auto* event : sequence)
    {
        const juce::MidiMessage& m = event->message;
        result.push_back({m.getTimeStamp(), Bytes(m.getRawData(), m.getRawData() + m.getRawDataSize())});
    }
    return result;
}

inline int tempoOf(const juce::MidiMessage& m)
{
    const juce::uint8* data = m.getRawData();
    return m.isTempoMetaEvent() ? (data[3] << 16) | (data[4] << 8) | data[5] : -1;
}

// Gives every token one Pattern of one short note at the segment start, each
// token its own pitch, so that the rendered output tells which token every
// segment played; each segment then makes exactly four draws (order,
// successor, Pattern, timing offset).
class WalkTables : public CompositionTables
{
protected:
    void givePatterns(const QStringList& tokens)
    {
        Library library;
        for (const QString& token : tokens)
        {
            if (pitchOf.contains(token))
                continue;
            const int pitch = static_cast<int>(pitchOf.size());
            pitchOf.insert(token, pitch);
            library[token.toStdString()] = {{noteAt(0, pitch, 100, 100)}};
        }
        model.patterns = libraryOf(library);
    }

    // The token each segment played, in segment order; fails on a segment
    // that played nothing or more than one token.
    std::vector<std::string> playedTokens(const juce::MidiMessageSequence& sequence)
    {
        std::map<int, std::string> bySegment;
        for (const auto* event : sequence)
        {
            const juce::MidiMessage& m = event->message;
            if (!m.isNoteOn())
                continue;
            const int segment = static_cast<int>(m.getTimeStamp()) / segmentTicks;
            EXPECT_EQ(bySegment.count(segment), 0u) << "segment " << segment;
            bySegment[segment] = pitchOf.key(m.getNoteNumber()).toStdString();
        }
        std::vector<std::string> tokens;
        for (const auto& [segment, token] : bySegment)
        {
            EXPECT_EQ(segment, static_cast<int>(tokens.size())) << "a segment played nothing";
            tokens.push_back(token);
        }
        return tokens;
    }

    QMap<QString, int> pitchOf;
};
}
