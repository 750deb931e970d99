#include "RandomSource.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

namespace
{
std::uint32_t state = 0;
}

void RandomSource::seed(std::uint32_t value)
{
    state = value;
}

int RandomSource::next()
{
    state = state * 214013u + 2531011u; // wraps modulo 2^32
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

int RandomSource::draw(int modulus)
{
    return next() % modulus;
}

std::uint32_t RandomSource::seedFromCounter(std::uint64_t counter)
{
    return static_cast<std::uint32_t>(counter >> 10);
}

std::uint32_t RandomSource::timeStampSeed()
{
#if defined(__x86_64__) || defined(__i386__)
    return seedFromCounter(__rdtsc());
#else
    // Without a time-stamp counter any clock that differs between runs will do.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return seedFromCounter(static_cast<std::uint64_t>(std::chrono::nanoseconds(now).count()));
#endif
}
