#include "config/command_section.h"

#include <cstring>

#include "config/bytes.h"
#include "config/command_entry.h"

namespace kotune {

std::uint16_t header_attributes(const char* header, bool& undefined) {
  std::uint16_t flags = 0;
  undefined = false;
  const char* p = std::strchr(header, '[');
  if (p == nullptr) return flags;
  for (++p; *p != '\0' && *p != ']'; ++p) {
    unsigned char byte = fold_lower(static_cast<unsigned char>(*p));
    if (byte == 'k') {
      flags |= kAttributeK;
    } else if (byte == 'p') {
      flags |= kAttributeP;
    } else if (byte != '|') {
      undefined = true;
    }
  }
  return flags;
}

CommandLine read_command_line(LineState& line) {
  for (;;) {
    if (!read_raw_line(line)) {
      line.stopped = true;
      return CommandLine::section_over;
    }
    ++line.line_number;
    if (prefix_match(line.work_buffer, "command")) {
      note_error(line, FatalError::command_in_command);
      return CommandLine::section_over;
    }
    if (prefix_match(line.line_buffer, "set")) {
      note_error(line, FatalError::set_in_command);
      return CommandLine::section_over;
    }
    if (line.line_closes) return CommandLine::section_over;
    char first = line.line_buffer[0];
    if (first != ';' && first != '\r' && first != '{') return CommandLine::entry_line;
  }
}

namespace {

// Stores the normalized entry in line_buffer as a record; false after a fatal
// error has been noted.
bool store_record(ConfigReader& reader, std::uint16_t entry_flags) {
  LineState& line = reader.line;
  CommandTable& table = reader.table;
  std::size_t length = std::strlen(line.line_buffer) + 1;
  if (length >= kRecordLimit) {
    note_error(line, FatalError::entry_too_long);
    return false;
  }
  if (std::strchr(line.line_buffer, ';') != nullptr) warn(reader.diag, Warning::semicolon_in_command, line.line_number);
  if (table.table_cursor + length + 3 >= kCommandTableSize) {
    note_error(line, FatalError::table_full);
    return false;
  }
  std::uint8_t* record = reader.block.command_table + table.table_cursor;
  *record++ = static_cast<std::uint8_t>(entry_flags & 0xFF);
  *record++ = static_cast<std::uint8_t>(entry_flags >> 8);
  *record++ = static_cast<std::uint8_t>(length);
  for (std::size_t i = 0; i + 1 < length; ++i) {
    char byte = line.line_buffer[i];
    *record++ = byte == kSeparator ? 0 : static_cast<std::uint8_t>(byte);
  }
  *record = 0;
  table.table_cursor += length + 3;
  ++table.command_count;
  return true;
}

}  // namespace

void parse_command_section(ConfigReader& reader) {
  LineState& line = reader.line;
  bool undefined = false;
  std::uint16_t section_flags = header_attributes(line.line_buffer, undefined);
  if (undefined) warn(reader.diag, Warning::undefined_attribute, line.line_number);
  line.work_buffer[0] = '\0';

  while (!line.stopped) {
    if (read_command_line(line) == CommandLine::section_over) return;
    std::size_t gathered = std::strlen(line.work_buffer);
    std::size_t length = std::strlen(line.line_buffer);
    if (std::strchr(line.line_buffer, '=') == nullptr) {
      // An earlier line of the entry, joined to the next by "|".
      if (gathered + length + 1 >= kRecordLimit) {
        note_error(line, FatalError::entry_too_long);
        return;
      }
      std::memcpy(line.work_buffer + gathered, line.line_buffer, length);
      line.work_buffer[gathered + length] = '|';
      line.work_buffer[gathered + length + 1] = '\0';
      continue;
    }
    std::memmove(line.line_buffer + gathered, line.line_buffer, length + 1);
    std::memcpy(line.line_buffer, line.work_buffer, gathered);

    std::uint16_t entry_flags = section_flags | parse_command_entry(line);
    if (line.error_code != FatalError::none) return;
    if (!store_record(reader, entry_flags)) return;
    line.work_buffer[0] = '\0';
  }
}

}  // namespace kotune
