/*
 * Walks the records in table order and groups neighbours with equal attributes into one section,
 * since the attributes are given by the section header and not by the entry. Each record goes
 * through the reading search; what cannot be given becomes a comment that also marks the output
 * inexact.
 */
#include "dump/entry_writer.h"

#include <cstdint>
#include <string>

#include "config/command_section.h"
#include "config/entry_parts.h"
#include "dump/reading_search.h"

namespace kotune {

namespace {

// The bits of a record's second byte that a section header can give.
constexpr std::uint8_t kAttributeBits = (kAttributeK | kAttributeP) >> 8;

std::string record_place(std::size_t index, const Record& record) {
  return "record " + number(static_cast<long long>(index + 1)) + " (table offset " + number(record.offset) + ")";
}

const char* section_header(std::uint8_t attributes) {
  switch (attributes & kAttributeBits) {
    case 0x01: return "command [k] {";
    case 0x02: return "command [p] {";
    case 0x03: return "command [kp] {";
    default: return "command {";
  }
}

}  // namespace

void write_commands(Output& out, const std::vector<Record>& records) {
  bool open = false;
  std::uint8_t attributes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& record = records[i];
    // `open` is tested too because `attributes` starts at 0, which the first record may also have.
    // Only the maskable bits count, so 0x01 and 0x05 share a "[k]" section.
    if (!open || (record.attributes & kAttributeBits) != attributes) {
      if (open) out.line("}");
      out.line("");
      attributes = record.attributes & kAttributeBits;
      out.line(section_header(attributes));
      open = true;
    }
    std::string place = record_place(i, record);
    if (record.attributes & ~kAttributeBits) {
      out.problem(place + " has attribute bits " + hex(record.attributes) + "; a section header gives only 0x01 and 0x02");
    }
    if (record.entry_flags & ~kEntryFlagBits) {
      out.problem(place + " has flag bits " + hex(record.entry_flags) + "; an entry gives only 0x01 to 0x10");
    }
    // Stray bits reported above do not stop the entry from being written.
    Written written = write_record(record);
    if (written.why.empty()) {
      out.raw(written.lines);
    } else {
      out.problem(place + " is left out: " + written.why);
    }
  }
  if (open) out.line("}");
}

}  // namespace kotune
