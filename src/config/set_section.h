// Set sections: key = value lines that change single settings of the block.
#pragma once

#include <cstdint>

#include "config/line_state.h"

namespace kotune {

// Reads the section up to its line holding "}" (or the end of the file, or
// fatal error 7), storing each recognised setting as its line is read.
void parse_set_section(ConfigReader& reader);

// A decimal number as the settings read it: the low 16 bits, signed.
std::int16_t decimal_value(const char* text);

}  // namespace kotune
