// A pseudo-random generator: a 32-bit linear congruential generator. Its
// seed fixes every value it gives, so a piece's draws, made in one fixed
// order from the piece's own source, fix the piece.
#pragma once

#include <cstdint>

class RandomSource
{
public:
    RandomSource() = default;
    explicit RandomSource(std::uint32_t value) : state(value) {}

    // Sets the state; nothing else.
    void seed(std::uint32_t value) { state = value; }

    // Advances the state and returns bits 16 to 30 of it: 0 to 32767.
    int next()
    {
        state = state * 214013u + 2531011u; // wraps modulo 2^32
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

    // The next value modulo `modulus` (positive), used as it is: no rejection,
    // no scaling, so low results come slightly more often.
    int draw(int modulus) { return next() % modulus; }

    // Bits 10 to 41 of a 64-bit time-stamp counter reading.
    static std::uint32_t seedFromCounter(std::uint64_t counter);

    // The default seed: the processor's time-stamp counter, read once.
    static std::uint32_t timeStampSeed();

private:
    std::uint32_t state = 0;
};
