// Running out of memory ends the run with one console line, "Error: not
// enough memory!", and status -1, never with a crash: allocations through
// operator new reach a new-handler, and those through malloc, calloc and
// realloc in the program's own and the MIDI library's code (which does not
// check them) pass through wrappers (linked with --wrap) that notice failure.
#pragma once

#include <cstdio>

// From now on, memory exhaustion is reported on `console`.
void reportOutOfMemoryOn(std::FILE* console);

// Removes a half-saved temporary file, prints the message and ends the
// process with status -1.
[[noreturn]] void endForLackOfMemory();
