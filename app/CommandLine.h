// Reading the numeric arguments of the command line. Every text gives a
// number: a malformed argument is never an error.
#pragma once

#include <cstdint>

// Skips leading white space, takes one optional sign and the decimal digits
// that follow, and saturates to the signed 32-bit range. No digits give 0.
std::int32_t parseDecimalInteger(const char* text);

// The largest number of beats whose every event tick still fits the signed
// 32-bit ticks of the file writer: the last event of a piece of N beats can
// lie at (2N - 1) * 1920 + 1948.
inline constexpr std::int32_t maxBeats = 559240;
