// Running out of memory ends the run with one console line, "Error: not
// enough memory!", and status 255, never with a crash or a half-saved file.
// Every malloc, calloc and realloc call linked into the program (its own, the
// MIDI library's, which uses the results unchecked, and the arena's operator
// new past the arena) is wrapped at link time (--wrap): a failure first takes
// back address space the arena has not used and tries again, then ends the
// run here. Qt, a shared library outside the wrap, checks its own
// allocations and throws std::bad_alloc (as does the standard operator new
// of a build without the arena), which the entry point ends here too.
#pragma once

#include <cstdio>

// From now on, memory exhaustion is reported on `console`.
void reportOutOfMemoryOn(std::FILE* console);

// Removes a half-saved temporary file, prints the message and ends the
// process with status 255.
[[noreturn]] void endForLackOfMemory();
