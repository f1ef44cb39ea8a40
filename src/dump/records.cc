#include "dump/records.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "config/bytes.h"
#include "config/command_entry.h"
#include "config/command_section.h"
#include "config/line_state.h"
#include "dump/read_back.h"

namespace kotune {

namespace {

// The most the readers gather from the earlier lines of one entry.
constexpr std::size_t kGatherLimit = kRecordLimit - 1;

struct QuotedPart {
  const char* what;
  char open;
  char close;
  std::uint16_t flag;
};

constexpr QuotedPart kParts[] = {
    {"name part", '"', '"', kHasName},
    {"extension part", '[', ']', kHasExtension},
    {"comment part", '(', ')', kHasComment},
};

// One reading of a record: its parts with 0x01 wherever a 0 byte is not a separator.
struct Entry {
  std::uint16_t flags = 0;  // low five bits
  std::string part[3];
  std::string key;
  std::string command;
};

struct Written {
  std::string lines;  // the entry's lines, each ending in LF
  std::string why;    // when empty lines were written; otherwise why none can be
};

Written refused(std::string why) { return {{}, std::move(why)}; }

std::string describe_start(const std::string& line) {
  if (prefix_match(line.c_str(), "set")) return "\"set\", which the reader refuses inside a section";
  return std::string("\"") + (line[0] == '\r' ? "CR" : std::string(1, line[0])) + "\", which the reader skips";
}

bool skipped_or_refused(const std::string& line) {
  return !line.empty() && (line[0] == ';' || line[0] == '{' || line[0] == '\r' || prefix_match(line.c_str(), "set"));
}

std::string upcased(std::string text) {
  upcase_sjis(text.data());
  return text;
}

// Why quoted part `kind` cannot hold `text` in any entry, or empty; `lines`
// gets the text split where the reader joined lines.
std::string part_problem(int kind, const std::string& text, std::vector<std::string>* lines = nullptr) {
  std::string what = std::string("its ") + kParts[kind].what;
  if (text.find('}') != std::string::npos) return "it holds \"}\", and a line holding it ends the section";
  if (text.find(kParts[kind].close) != std::string::npos) return what + " holds its own closing delimiter";
  if (kind < 2 && upcased(text) != text) return what + " holds lower-case letters, which the reader upper-cases";
  std::vector<std::string> split;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 2) {
    if (at + 1 >= text.size() || text[at + 1] != '|') {
      return what + " holds a line end that is not followed by \"|\", as joined lines are";
    }
    split.push_back(text.substr(from, at + 1 - from));
  }
  split.push_back(text.substr(from));
  for (std::size_t l = 1; l < split.size(); ++l) {
    if (skipped_or_refused(split[l])) return what + " goes on on a line beginning with " + describe_start(split[l]);
  }
  for (std::size_t l = 0; l + 1 < split.size(); ++l) {
    if (split[l].find('=') != std::string::npos) {
      return what + " holds \"=\" on a line before the entry's last, which would end the entry there";
    }
  }
  if (lines != nullptr) *lines = std::move(split);
  return {};
}

// Why no entry with `flags` gives the key text `key`, or empty.
std::string key_problem(std::uint16_t flags, const std::string& key) {
  bool has_command = flags & kHasCommand;
  if (key.empty() == bool(flags & kHasKey)) return "its key-text flag 0x08 does not match its key text";
  if (key.find('}') != std::string::npos) return "it holds \"}\", and a line holding it ends the section";
  for (std::size_t i = 0; i < key.size(); ++i) {
    char byte = key[i];
    if (byte == ' ') {
      if (i == 0 || key[i - 1] == ' ') return "its key text has a leading or doubled space";
    } else if (is_blank(byte) || std::strchr("=\"[(|,", byte) != nullptr) {
      return "its key text holds " + hex(static_cast<unsigned char>(byte)) + ", which no key text can hold";
    }
  }
  if (has_command && upcased(key) != key) {
    return "its key text holds lower-case letters, which the reader upper-cases in an entry with a command part";
  }
  if (!has_command && !key.empty() && key.back() == ' ') {
    return "its key text ends in a space, which the reader removes from an entry without a command part";
  }
  return {};
}

// Why no entry gives the command part `command`, or empty.
std::string command_problem(const std::string& command) {
  if (command.find('}') != std::string::npos) return "it holds \"}\", and a line holding it ends the section";
  if (command.find_first_of("\r\n") != std::string::npos) return "its command part holds a line end, which the reader drops";
  if (!command.empty() && is_blank(command[0])) {
    return "its command part begins with " + hex(static_cast<unsigned char>(command[0])) +
           ", a blank byte that the reader skips after \"=\"";
  }
  return {};
}

// The entry's lines: the parts that span lines first (the one whose last line
// is longest, or which holds "=" there, ending on the entry's last line), the
// single-line parts, the key text, and "=" with the command part.
Written write_entry(const Entry& entry) {
  bool has_command = entry.flags & kHasCommand;
  struct Piece {
    int kind;
    std::vector<std::string> lines;  // the part's text split where the reader joined lines
  };
  std::vector<Piece> pieces;
  for (int i = 0; i < 3; ++i) {
    if (!(entry.flags & kParts[i].flag)) continue;
    Piece piece{i, {}};
    if (std::string why = part_problem(i, entry.part[i], &piece.lines); !why.empty()) return refused(why);
    pieces.push_back(std::move(piece));
  }

  const std::string& key = entry.key;
  const std::string& command = entry.command;
  if (std::string why = key_problem(entry.flags, key); !why.empty()) return refused(why);
  if (std::string why = command_problem(command); !why.empty()) return refused(why);
  if (!has_command && pieces.empty()) {
    return refused("it has neither a command part nor a quoted part to hold the \"=\" that ends an entry");
  }

  // Only one part that spans lines can end on the last line: the one holding "=" there, if any.
  std::size_t last = pieces.size();
  std::size_t spanning = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].lines.size() < 2) continue;
    ++spanning;
    bool holds_equals = pieces[i].lines.back().find('=') != std::string::npos;
    if (holds_equals) {
      if (last < pieces.size() && pieces[last].lines.back().find('=') != std::string::npos) {
        return refused("two of its parts that span lines hold \"=\" on their last line; only one can end on the entry's last line");
      }
      last = i;
    } else if (last == pieces.size() ||
               (pieces[last].lines.back().find('=') == std::string::npos &&
                pieces[i].lines.back().size() > pieces[last].lines.back().size())) {
      last = i;
    }
  }
  std::vector<const Piece*> order;
  for (const Piece& piece : pieces) {
    if (piece.lines.size() > 1 && &piece != &pieces[last]) order.push_back(&piece);
  }
  if (spanning > 0) order.push_back(&pieces[last]);
  for (const Piece& piece : pieces) {
    if (piece.lines.size() == 1) order.push_back(&piece);
  }

  bool equals_in_part = false;
  for (const Piece* piece : order) {
    if (piece->lines.back().find('=') != std::string::npos) equals_in_part = true;
  }

  std::string text;
  std::string current;
  for (std::size_t p = 0; p < order.size(); ++p) {
    const Piece& piece = *order[p];
    current += kParts[piece.kind].open;
    for (std::size_t l = 0; l + 1 < piece.lines.size(); ++l) {
      current += piece.lines[l];
      text += current;  // the line's own LF ends it; the reader writes the "|"
      current.clear();
    }
    current += piece.lines.back();
    current += kParts[piece.kind].close;
    // The byte behind a closing delimiter is dropped: a space, or the "="
    // that an entry without a command part needs on its last line.
    bool needs_equals = !has_command && !equals_in_part && p + 1 == order.size();
    current += needs_equals ? '=' : ' ';
  }
  if (!key.empty()) {
    // A space is never written at the key's end: a bar leaves one there.
    current += key.back() == ' ' ? key.substr(0, key.size() - 1) + "|" : key;
  }
  if (has_command) {
    if (!current.empty() && current.back() != ' ') current += ' ';
    current += "= ";
    current += command;
    // The reader removes one space from the end of the whole entry.
    if (!command.empty() && command.back() == ' ') current += ' ';
  }
  if (text.empty() && skipped_or_refused(current)) current.insert(0, 1, ' ');
  while (!current.empty() && current.back() == ' ' && (has_command ? command.empty() : key.empty())) {
    current.pop_back();  // a space behind the last delimiter or "=" is not needed
  }
  // The reader gathers each earlier line with a "|" behind it.
  if (text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) > kGatherLimit) {
    return refused("its lines before the last come to more than 254 bytes as the reader gathers them");
  }
  if (current.find('\n') != std::string::npos) return refused("its last line holds a line end");
  text += current;
  text += '\n';
  return {text, {}};
}

// Runs the command section reader over `lines` and tells whether it stores
// `record` (attribute bits aside) and nothing else.
bool gives_record(const std::string& lines, const Record& record) {
  ConfigBlock block;
  CommandTable table;
  if (!read_back("command {\n" + lines + "}\n", block, table)) return false;
  if (table.command_count != 1 || table.table_cursor != record.size()) return false;
  const std::uint8_t* got = block.command_table;
  return got[0] == (record.low & 0x1F) && got[1] == 0 && got[2] == record.text.size() + 1 &&
         std::memcmp(got + 3, record.text.data(), record.text.size()) == 0 && got[3 + record.text.size()] == 0;
}

std::string join(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) text += kSeparator;  // a 0 byte that was not a separator
    text += pieces[i];
  }
  return text;
}

// The lines that give `record` back, or why no entry gives it. A 0 byte in a
// part may also have been a 0x01 of the file: every reading is tried.
Written write_record(const Record& record) {
  std::uint16_t flags = record.low & 0x1F;
  std::vector<std::string> pieces{""};
  for (char byte : record.text) {
    if (byte == '\0') {
      pieces.emplace_back();
    } else {
      pieces.back() += byte;
    }
  }
  std::vector<int> kinds;  // the quoted parts the flags call for
  for (int i = 0; i < 3; ++i) {
    if (flags & kParts[i].flag) kinds.push_back(i);
  }
  std::size_t quoted = kinds.size();
  bool has_command = flags & kHasCommand;
  std::size_t separators = pieces.size() - 1;
  if (separators < quoted + (has_command ? 1 : 0)) {
    return refused("it holds fewer 0 bytes than the separators its flags call for");
  }
  if (record.text.size() + 1 >= kRecordLimit) return refused("its length byte is 255, above the longest entry's 254");

  Written first = refused("no reading of its 0 bytes as separators fits its flags");
  bool found = false;
  int tries = 0;
  constexpr int kMaxTries = 100000;
  Entry entry;
  entry.flags = flags;
  // Tries a whole reading once every part has its run of pieces.
  auto attempt = [&]() {
    Written written = write_entry(entry);
    if (written.why.empty() && !gives_record(written.lines, record)) {
      written = refused("the entry written for it does not give it back");
    }
    if (tries++ == 0 || written.why.empty()) first = written;
    found = written.why.empty();
  };
  // Gives quoted part `run` the pieces from `begin`, skipping runs it cannot hold.
  auto cut = [&](auto& self, std::size_t run, std::size_t begin, std::size_t end) -> void {
    if (run == kinds.size()) {
      if (begin == end) attempt();
      return;
    }
    std::size_t left = kinds.size() - run - 1;
    for (std::size_t stop = begin + 1; stop + left <= end && !found && tries < kMaxTries; ++stop) {
      if (left == 0) stop = end;
      std::string text = join(pieces, begin, stop);
      if (tries > 0 && !part_problem(kinds[run], text).empty()) continue;
      entry.part[kinds[run]] = text;
      self(self, run + 1, stop, end);
    }
  };
  std::size_t last_key = has_command ? pieces.size() - 2 : pieces.size() - 1;
  std::size_t first_key = has_command ? quoted : last_key;
  for (std::size_t key = first_key; key <= last_key && !found && tries < kMaxTries; ++key) {
    entry.key = pieces[key];
    entry.command = join(pieces, key + 1, pieces.size());
    if (tries > 0 && !(key_problem(flags, entry.key).empty() && command_problem(entry.command).empty())) continue;
    cut(cut, 0, 0, key);
  }
  return first;
}

std::string record_place(std::size_t index, const Record& record) {
  return "record " + number(static_cast<long long>(index + 1)) + " (table offset " + number(record.offset) + ")";
}

const char* section_header(std::uint8_t attributes) {
  switch (attributes & 0x03) {
    case 0x01: return "command [k] {";
    case 0x02: return "command [p] {";
    case 0x03: return "command [kp] {";
    default: return "command {";
  }
}

}  // namespace

// Splits the table into records, up to the first that does not parse.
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
    record.low = table[p];
    record.high = table[p + 1];
    record.text.assign(reinterpret_cast<const char*>(table + p + 3), length - 1);
    result.records.push_back(std::move(record));
    p = end;
  }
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

void write_commands(Output& out, const std::vector<Record>& records) {
  bool open = false;
  std::uint8_t attributes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& record = records[i];
    if (!open || (record.high & 0x03) != attributes) {
      if (open) out.line("}");
      out.line("");
      attributes = record.high & 0x03;
      out.line(section_header(attributes));
      open = true;
    }
    std::string place = record_place(i, record);
    if (record.high & ~0x03) {
      out.problem(place + " has attribute bits " + hex(record.high) + "; a section header gives only 0x01 and 0x02");
    }
    if (record.low & ~0x1F) {
      out.problem(place + " has flag bits " + hex(record.low) + "; an entry gives only 0x01 to 0x10");
    }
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
