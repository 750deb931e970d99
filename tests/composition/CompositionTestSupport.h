// Helpers of the composition tests: tables saved and restored (transposition
// too), forced random draws, and rendered sequences as (tick, bytes) lists.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "ForcedDraws.h"
#include "PatternRendering.h"
#include "StageTestSupport.h"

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
}
