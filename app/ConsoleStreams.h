// The standard streams as the run finds them: closed ones are reopened on
// /dev/null first, so that no file the program opens takes their numbers, and
// console lines go to standard error when the piece itself is being written
// to standard output.
#pragma once

#include <cstdio>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
void openClosedStandardStreams();

// Where console lines go: standard output, unless `outputPath` names the same
// file as standard output (same device and inode), then standard error.
// `outputPath` may be null.
std::FILE* consoleFor(const char* outputPath);
