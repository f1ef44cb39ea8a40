// The command sections kodump writes: the records of command_table, each
// written back as the entry lines that the command reader stores as it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dump/output.h"
#include "image/config_block.h"

namespace kotune {

struct Record {
  std::size_t offset = 0;  // in command_table
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  std::string text;  // the normalized entry as stored, separators as 0 bytes
  std::size_t size() const { return text.size() + 4; }
};

struct RecordTable {
  std::vector<Record> records;
  std::size_t cursor = 0;  // where the records end
  std::string broken;      // where and why the rest does not parse, or empty
};

RecordTable read_records(const ConfigBlock& block);

// One command section for each run of records with the same attributes.
void write_commands(Output& out, const std::vector<Record>& records);

}  // namespace kotune
