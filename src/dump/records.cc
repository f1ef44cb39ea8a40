/*
 * Walks the command table once from offset 0, turning each well-formed record into a Record and
 * stopping at a 0 flags byte, at the table's end or at the first malformed record; the tail is
 * checked for stray bytes only when the walk met no error.
 */
#include "dump/records.h"

#include <utility>

#include "dump/output.h"

namespace kotune {

RecordTable read_records(const ConfigBlock& block) {
  const std::uint8_t* table = block.command_table;
  RecordTable result;
  std::string& broken = result.broken;
  std::size_t p = 0;
  while (p < kCommandTableSize && table[p] != 0) {
    std::string where = "command_table from table offset " + number(p) + " does not parse as records: ";
    if (p + 3 > kCommandTableSize) {
      broken = where + "a record there runs past the table's end";
      break;
    }
    std::size_t length = table[p + 2];
    if (length == 0) {
      broken = where + "the record there has the length byte 0";
      break;
    }
    // Two bytes and the length byte precede the text, and the length counts the closing 0: length
    // 5 at offset 10 gives end 18, a 0 expected at 17 and four bytes of text from 13.
    std::size_t end = p + length + 3;
    if (end > kCommandTableSize) {
      broken = where + "the record there runs past the table's end";
      break;
    }
    if (table[end - 1] != 0) {
      broken = where + "the record there does not end in a 0 byte";
      break;
    }
    Record record;
    record.offset = p;
    record.entry_flags = table[p];
    record.attributes = table[p + 1];
    record.text.assign(reinterpret_cast<const char*>(table + p + 3), length - 1);
    result.records.push_back(std::move(record));
    p = end;
  }
  // After an error this is the offset of the record that failed.
  result.cursor = p;
  if (broken.empty()) {
    for (std::size_t i = p; i < kCommandTableSize; ++i) {
      if (table[i] != 0) {
        broken = "command_table holds nonzero bytes behind its last record, from table offset " + number(i);
        break;
      }
    }
  }
  return result;
}

}  // namespace kotune
