// What every file the program writes says about how it was made: the
// program's version and the command line that made it, as a shell takes it
// back, so that the piece can be made again from the file alone.
#pragma once

#include <string>
#include <vector>

// "1.0.0".
const char* programVersion();

// The words joined by blanks, each one a shell would split or expand put in
// single quotes ("it's" becomes 'it'\''s').
std::string shellLine(const std::vector<std::string>& words);
