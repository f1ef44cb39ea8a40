#include "config/command_section.h"

#include <cstring>
#include <string>
#include <string_view>

#include "config/byte_classes.h"
#include "config/command_entry.h"
#include "config/config_reader.h"

namespace kotune {

HeaderAttributes header_attributes(const char* header) {
  HeaderAttributes attributes;
  const char* p = std::strchr(header, '[');
  if (p == nullptr) return attributes;
  for (++p; *p != '\0' && *p != ']'; ++p) {
    unsigned char byte = fold_lower(static_cast<unsigned char>(*p));
    if (byte == 'k') {
      attributes.flags |= kAttributeK;
    } else if (byte == 'p') {
      attributes.flags |= kAttributeP;
    } else if (byte != '|') {
      attributes.undefined += *p;
    }
  }
  return attributes;
}

CommandLine read_command_line(LineState& line) {
  for (;;) {
    if (!read_raw_line(line)) {
      line.stopped = true;
      return CommandLine::section_over;
    }
    ++line.line_number;
    // A "command" line here means the section before lacks its "}". Holding
    // no "=", that header was taken as the first line of an entry and now
    // stands only in the gathered text, so that is where it is looked for,
    // at the next line read and before that line's "}" can end the section.
    // One behind an earlier line of the entry, or with blanks in front, stays
    // part of it.
    if (begins_ignoring_case(line.work_buffer, "command")) {
      note_error(line, FatalError::command_in_command);
      return CommandLine::section_over;
    }
    if (begins_ignoring_case(line.line_buffer, "set")) {
      note_error(line, FatalError::set_in_command);
      return CommandLine::section_over;
    }
    if (line.line_closes) return CommandLine::section_over;
    char first = line.line_buffer[0];
    if (first != ';' && first != '\r' && first != '{') return CommandLine::entry_line;
  }
}

namespace {

void say(ConfigReader& reader, long long line_number, const std::string& message) {
  reader.diag.log.say_at(reader.diag.file, line_number, message);
}

// Stores the normalized entry in line_buffer as a record; false after a fatal
// error has been noted. `raw` is the entry as written, when it holds ";".
bool store_record(ConfigReader& reader, std::uint16_t entry_flags, const std::string& raw) {
  LineState& line = reader.line;
  TableUse& used = reader.used;
  std::size_t length = std::strlen(line.line_buffer) + 1;
  if (length >= kRecordLimit) {
    note_error(line, FatalError::entry_too_long);
    say(reader, line.line_number,
        "error 2: the entry comes to " + std::to_string(length - 1) + " bytes once normalized, more than " +
            std::to_string(kRecordLimit - 2));
    return false;
  }
  if (std::strchr(line.line_buffer, ';') != nullptr) {
    warn(reader.diag, Warning::semicolon_in_command, line.line_number);
    say(reader, line.line_number,
        "warning 2: the entry '" + reader.diag.log.quoted(shown_text(raw)) +
            "' holds ';', which is stored as part of it");
  }
  if (used.table_cursor + length + 3 >= kCommandTableSize) {
    note_error(line, FatalError::table_full);
    say(reader, line.line_number,
        "error 3: the command table is full: this entry's record takes " + std::to_string(length + 3) +
            " bytes, " + std::to_string(kCommandTableSize - 1 - used.table_cursor) + " of the " +
            std::to_string(kCommandTableSize - 1) + " the records may use are left");
    return false;
  }
  std::uint8_t* record = reader.block.command_table + used.table_cursor;
  *record++ = static_cast<std::uint8_t>(entry_flags & 0xFF);
  *record++ = static_cast<std::uint8_t>(entry_flags >> 8);
  *record++ = static_cast<std::uint8_t>(length);
  for (std::size_t i = 0; i + 1 < length; ++i) {
    char byte = line.line_buffer[i];
    *record++ = byte == kSeparator ? 0 : static_cast<std::uint8_t>(byte);
  }
  *record = 0;
  used.table_cursor += length + 3;
  ++used.command_count;
  return true;
}

// The log line for a fatal error that read_command_line noted; `first_line`
// is that of the entry being gathered.
void report_section_line(ConfigReader& reader, long long first_line) {
  const LineState& line = reader.line;
  if (line.error_code == FatalError::command_in_command) {
    // The gathered text holds the lines with their line ends, each closed by "|".
    std::string_view gathered = line.work_buffer;
    gathered = gathered.substr(0, gathered.find_first_of("\r\n|"));
    say(reader, line.line_number,
        "error 4: line " + std::to_string(first_line) + ", '" + reader.diag.log.quoted(shown_text(gathered)) +
            "', opens a command section inside a command section (is a '}' missing before it?)");
  } else if (line.error_code == FatalError::set_in_command) {
    say(reader, line.line_number,
        "error 5: '" + reader.diag.log.quoted(shown_text(line.line_buffer)) +
            "' opens a set section inside a command section (is a '}' missing before it?)");
  }
}

void report_unclosed(ConfigReader& reader, std::size_t at) {
  const LineState& line = reader.line;
  for (const EntryPart& part : kEntryParts) {
    if (part.unclosed != line.error_code) continue;
    say(reader, line.line_number,
        "error " + std::to_string(static_cast<int>(part.unclosed)) + ": the " + part.what + " opened by '" +
            part.open + "' in '" + reader.diag.log.quoted(shown_text(line.line_buffer + at)) + "' has no closing '" +
            part.close + "'");
  }
}

}  // namespace

void parse_command_section(ConfigReader& reader) {
  LineState& line = reader.line;
  HeaderAttributes attributes = header_attributes(line.line_buffer);
  if (!attributes.undefined.empty()) {
    warn(reader.diag, Warning::undefined_attribute, line.line_number);
    say(reader, line.line_number,
        "warning 1: the command header's brackets hold '" + reader.diag.log.quoted(attributes.undefined) +
            "'; only k, p and '|' are defined");
  }
  line.work_buffer[0] = '\0';
  long long first_line = 0;  // the lines of the entry being gathered
  long long last_line = 0;

  while (!line.stopped) {
    if (read_command_line(line) == CommandLine::section_over) {
      if (line.error_code != FatalError::none) {
        report_section_line(reader, first_line);
      } else if (line.work_buffer[0] != '\0') {
        say(reader, first_line,
            first_line == last_line ? "the entry on this line holds no '=' and stores no command"
                                    : "the entry of lines " + std::to_string(first_line) + " to " +
                                          std::to_string(last_line) + " holds no '=' and stores no command");
      }
      return;
    }
    std::size_t gathered = std::strlen(line.work_buffer);
    std::size_t length = std::strlen(line.line_buffer);
    if (gathered == 0) first_line = line.line_number;
    if (std::strchr(line.line_buffer, '=') == nullptr) {
      last_line = line.line_number;
      // An earlier line of the entry, joined to the next by "|".
      if (gathered + length + 1 >= kRecordLimit) {
        note_error(line, FatalError::entry_too_long);
        say(reader, line.line_number,
            "error 2: the lines gathered for the entry from line " + std::to_string(first_line) + " on come to " +
                std::to_string(gathered + length + 1) + " bytes with their line ends, more than " +
                std::to_string(kRecordLimit - 1));
        return;
      }
      std::memcpy(line.work_buffer + gathered, line.line_buffer, length);
      line.work_buffer[gathered + length] = '|';
      line.work_buffer[gathered + length + 1] = '\0';
      continue;
    }
    std::memmove(line.line_buffer + gathered, line.line_buffer, length + 1);
    std::memcpy(line.line_buffer, line.work_buffer, gathered);

    // Only an entry written with ";" can draw warning 2, which shows it.
    std::string raw;
    if (std::memchr(line.line_buffer, ';', gathered + length) != nullptr) raw.assign(line.line_buffer, gathered + length);
    std::size_t unclosed_at = 0;
    std::uint16_t entry_flags = attributes.flags | parse_command_entry(line, &unclosed_at);
    if (line.error_code != FatalError::none) {
      report_unclosed(reader, unclosed_at);
      return;
    }
    if (!store_record(reader, entry_flags, raw)) return;
    line.work_buffer[0] = '\0';
  }
}

}  // namespace kotune
