// The standard streams as the run finds them and leaves them. Closed ones are
// reopened first, so that no file the program opens takes their numbers;
// console lines go to standard error when the piece itself is being written
// to standard output; and console lines that could not be written make the
// exit status 255, as a lost line is a failed run.
#pragma once

#include <cstdio>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: for
// reading only on descriptor 1, so that writing to a closed standard output
// still fails.
void openClosedStandardStreams();

// Where console lines go: standard output, unless data (any output of the
// run, OutputPaths.h) is written there, then standard error.
std::FILE* consoleFor(bool dataOnStandardOutput);

// At exit, `console` is flushed; if any line could not be written, the
// process says so on standard error (when the console was standard output)
// and ends with status 255.
void checkConsoleAtExit(std::FILE* console);
