// What the program says for --help: what it does and each option of the
// table (OptionTable.h), wrapped to the terminal's usual 80 columns.
#pragma once

#include <string>

std::string helpText();
