// Running out of memory ends the run with one console line, "Error: not
// enough memory!", and status 255, never with a crash or a half-saved file.
// Every malloc, calloc and realloc of the process (the program's, the MIDI
// library's, which uses the results unchecked, Qt's, the audio libraries')
// and every thread it starts come to the program's own definitions
// (AllocationFunctions.cpp), which try again after giving back address space
// the arena has not used, and end the run here when none is left. A build
// with the sanitizers keeps their allocator and ends on their report instead.
#pragma once

#include <cstdio>

// From now on, memory exhaustion is reported on `console` (standard output,
// or standard error when data goes to standard output).
void reportOutOfMemoryOn(std::FILE* console);

// Removes a half-saved temporary file, writes out the console lines still
// buffered, then the message, and ends the process with status 255. It
// allocates nothing, so that it works when nothing can be allocated (even a
// console stream's first buffer), and from any thread: the first to come
// ends the process, any other waits for that.
[[noreturn]] void endForLackOfMemory() noexcept;
