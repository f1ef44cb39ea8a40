// The records of command_table as kodump reads them out of the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "target/config_block.h"

namespace kotune {

struct Record {
  std::size_t offset = 0;        // in command_table
  std::uint8_t entry_flags = 0;  // first byte: the parsed entry's flag bits (config/entry_parts.h)
  std::uint8_t attributes = 0;   // second byte: the section header's attribute bits
  std::string text;              // the normalized entry as stored, separators as 0 bytes
  std::size_t size() const { return text.size() + 4; }
};

struct RecordTable {
  std::vector<Record> records;
  std::size_t cursor = 0;  // where the records end
  std::string broken;      // where and why the rest does not parse, or empty
};

// Splits the table into records, up to the first that does not parse.
RecordTable read_records(const ConfigBlock& block);

}  // namespace kotune
