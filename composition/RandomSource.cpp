#include "RandomSource.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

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
