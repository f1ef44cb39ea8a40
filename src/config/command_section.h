// Command sections: entries gathered line by line and stored as records in
// the command table.
#pragma once

#include <cstdint>
#include <string>

#include "config/config_reader.h"

namespace kotune {

// Attribute bits of a section header, stored in a record's second byte.
inline constexpr std::uint16_t kAttributeK = 0x100;
inline constexpr std::uint16_t kAttributeP = 0x200;

// The longest gathered text and the longest normalized entry plus one.
inline constexpr std::size_t kRecordLimit = 255;

enum class CommandLine { entry_line, section_over };

// Reads the attribute letters of the header in line_buffer, then the section
// up to its line holding "}", appending a record for every complete entry.
void parse_command_section(ConfigReader& reader);

// Reads the next line of the section, skipping those that begin with ";", CR
// or "{"; notes fatal errors 4 and 5.
CommandLine read_command_line(LineState& line);

struct HeaderAttributes {
  std::uint16_t flags = 0;
  std::string undefined;  // the bytes of the brackets that are not k, p or "|"
};

// The attribute bits of a header line, and what else its brackets hold.
HeaderAttributes header_attributes(const char* header);

}  // namespace kotune
