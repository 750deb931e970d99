// Helpers of the composition tests: tables saved and restored (transposition
// too), seeds that make the random source give chosen draws, and rendered
// sequences as (tick, bytes) lists.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "PatternRendering.h"
#include "RandomSource.h"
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

// One draw a seed must give: draw(modulus) == value, or anything when value
// is anyValue.
struct WantedDraw
{
    int modulus;
    int value;
};

inline constexpr int anyValue = -1;

// The first seed whose draws, made in this order, give the wanted values.
inline std::optional<std::uint32_t> seedGiving(const std::vector<WantedDraw>& draws)
{
    for (std::uint32_t seed = 0; seed < (1u << 26); ++seed)
    {
        RandomSource::seed(seed);
        bool matches = true;
        for (const WantedDraw& d : draws)
        {
            const int value = RandomSource::draw(d.modulus);
            if (d.value != anyValue && value != d.value)
            {
                matches = false;
                break;
            }
        }
        if (matches)
            return seed;
    }
    return std::nullopt;
}

// The value the random source would give after `skipped` further values.
inline int valueAfter(std::uint32_t seed, int skipped)
{
    RandomSource::seed(seed);
    for (int i = 0; i < skipped; ++i)
        RandomSource::next();
    return RandomSource::next();
}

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
