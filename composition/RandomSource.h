// The run's one pseudo-random generator: a 32-bit linear congruential
// generator. Its seed fixes every random decision of a run, so the draws must
// be made in one fixed order by the stages that use it.
#pragma once

#include <cstdint>

namespace RandomSource
{
// Sets the state; nothing else.
void seed(std::uint32_t value);

// Advances the state and returns bits 16 to 30 of it: 0 to 32767.
int next();

// The next value modulo `modulus` (positive), used as it is: no rejection,
// no scaling, so low results come slightly more often.
int draw(int modulus);

// Bits 10 to 41 of a 64-bit time-stamp counter reading.
std::uint32_t seedFromCounter(std::uint64_t counter);

// The default seed: the processor's time-stamp counter, read once.
std::uint32_t timeStampSeed();
}
