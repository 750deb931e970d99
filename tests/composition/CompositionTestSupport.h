// Helpers of the composition tests: tables saved and restored (transposition
// too), the tables learned from the embedded template, forced random draws,
// rendered sequences as (tick, bytes) lists, and walks whose segments tell
// which token they played.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <ostream>
#include <vector>

#include "EmbeddedResources.h"
#include "ForcedDraws.h"
#include "PatternLibrary.h"
#include "PatternRendering.h"
#include "StageTestSupport.h"
#include "SuccessorTable.h"

namespace stagetest
{
class CompositionTables : public GlobalTables
{
protected:
    void SetUp() override
    {
        GlobalTables::SetUp();
        transposition = 0;
    }

    void TearDown() override
    {
        transposition = savedTransposition;
        GlobalTables::TearDown();
    }

private:
    int savedTransposition = transposition;
};

// The tables learned from the embedded template, as a run learns them; the
// template's track is kept for tests that compare with it.
class EmbeddedTemplateTables : public CompositionTables
{
protected:
    void SetUp() override
    {
        CompositionTables::SetUp();
        juce::MidiFile templateFile;
        ASSERT_TRUE(loadTemplatePerformance(templateFile));
        ASSERT_TRUE(loadChordTokens());
        templateTrack = prepareTemplateTrack(templateFile);
        learnPatterns(templateTrack);
        buildSuccessorTable();
    }

    juce::MidiMessageSequence templateTrack;
};

// The forced draws, by the names the composition tests use.
using testsupport::anyValue;
using testsupport::forceDraws;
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
        setLibrary(library);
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
