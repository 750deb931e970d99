// `palimora --serve [ADDRESS:]PORT`: the run becomes the studio, the program
// palimora-studio beside this one (the build tree) or where it is installed,
// which composes by running this program.
#pragma once

#include <cstdio>

// Replaces the process with the studio; returns only when it cannot, having
// said why on `console`, with the status to end with.
int serveStudio(const char* address, bool quiet, std::FILE* console);
