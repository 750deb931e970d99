// Reading the numeric arguments of the command line. Every text gives a
// number: a malformed argument is never an error.
#pragma once

#include <cstdint>

// Skips leading white space, takes one optional sign and the decimal digits
// that follow, and saturates to the signed 32-bit range. No digits give 0.
std::int32_t parseDecimalInteger(const char* text);

