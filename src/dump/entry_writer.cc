#include "dump/entry_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "config/bytes.h"
#include "config/command_entry.h"
#include "config/command_section.h"
#include "config/entry_parts.h"
#include "config/line_state.h"
#include "dump/read_back.h"

namespace kotune {

namespace {

// The most the readers gather from the earlier lines of one entry.
constexpr std::size_t kGatherLimit = kRecordLimit - 1;

// The bits of a record's second byte that a section header can give.
constexpr std::uint8_t kAttributeBits = (kAttributeK | kAttributeP) >> 8;

// One reading of a record: its parts with 0x01 wherever a 0 byte is not a separator.
struct Entry {
  std::uint16_t flags = 0;  // low five bits
  std::string part[kEntryPartCount];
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
std::string part_problem(std::size_t kind, const std::string& text, std::vector<std::string>* lines = nullptr) {
  const EntryPart& part = kEntryParts[kind];
  std::string what = std::string("its ") + part.what;
  if (text.find('}') != std::string::npos) return "it holds \"}\", and a line holding it ends the section";
  if (text.find(part.close) != std::string::npos) return what + " holds its own closing delimiter";
  if (part.upcased && upcased(text) != text) return what + " holds lower-case letters, which the reader upper-cases";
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

// A quoted part of the entry being written, split where the reader joined lines.
struct PartLines {
  std::size_t kind = 0;
  std::vector<std::string> lines;

  bool spans() const { return lines.size() > 1; }
  // A "=" on the part's last line ends the entry on that line.
  bool holds_equals_at_end() const { return lines.back().find('=') != std::string::npos; }
};

// The quoted parts the entry's flags call for, in their stored order; why one
// of them cannot be written, or empty.
std::string split_parts(const Entry& entry, std::vector<PartLines>& parts) {
  for (std::size_t kind = 0; kind < kEntryPartCount; ++kind) {
    if (!(entry.flags & kEntryParts[kind].flag)) continue;
    PartLines part{kind, {}};
    if (std::string why = part_problem(kind, entry.part[kind], &part.lines); !why.empty()) return why;
    parts.push_back(std::move(part));
  }
  return {};
}

// Only one part that spans lines can end on the entry's last line: the one
// holding "=" there, if any, or else the first whose last line is longest.
// `last` is parts.size() when no part spans lines.
std::string choose_last_part(const std::vector<PartLines>& parts, std::size_t& last) {
  last = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].spans()) continue;
    if (parts[i].holds_equals_at_end()) {
      if (last < parts.size() && parts[last].holds_equals_at_end()) {
        return "two of its parts that span lines hold \"=\" on their last line; only one can end on the entry's "
               "last line";
      }
      last = i;
    } else if (last == parts.size() || (!parts[last].holds_equals_at_end() &&
                                        parts[i].lines.back().size() > parts[last].lines.back().size())) {
      last = i;
    }
  }
  return {};
}

// The parts that span lines first, `last` behind the others, then the
// single-line parts.
std::vector<const PartLines*> writing_order(const std::vector<PartLines>& parts, std::size_t last) {
  std::vector<const PartLines*> order;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].spans() && i != last) order.push_back(&parts[i]);
  }
  if (last < parts.size()) order.push_back(&parts[last]);
  for (const PartLines& part : parts) {
    if (!part.spans()) order.push_back(&part);
  }
  return order;
}

// The entry's lines as they are being written.
struct EntryText {
  std::string earlier;  // the finished lines before the last, each ending in its LF
  std::string last;     // the last line so far, without its LF
};

// `equals_behind_last`: the entry has no command part and no part holds the
// "=" that must end it, so it goes behind the last closing delimiter.
void write_parts(const std::vector<const PartLines*>& order, bool equals_behind_last, EntryText& text) {
  for (std::size_t p = 0; p < order.size(); ++p) {
    const PartLines& part = *order[p];
    text.last += kEntryParts[part.kind].open;
    for (std::size_t l = 0; l + 1 < part.lines.size(); ++l) {
      text.last += part.lines[l];
      text.earlier += text.last;  // the line's own LF ends it; the reader writes the "|"
      text.last.clear();
    }
    text.last += part.lines.back();
    text.last += kEntryParts[part.kind].close;
    // The byte behind a closing delimiter is dropped: a space, or the "=".
    text.last += equals_behind_last && p + 1 == order.size() ? '=' : ' ';
  }
}

void write_key(const std::string& key, std::string& line) {
  if (key.empty()) return;
  // A space is never written at the key's end: a bar leaves one there.
  line += key.back() == ' ' ? key.substr(0, key.size() - 1) + "|" : key;
}

void write_command(const std::string& command, std::string& line) {
  if (!line.empty() && line.back() != ' ') line += ' ';
  line += "= ";
  line += command;
  // The reader removes one space from the end of the whole entry.
  if (!command.empty() && command.back() == ' ') line += ' ';
}

void finish_last_line(const Entry& entry, EntryText& text) {
  std::string& line = text.last;
  if (text.earlier.empty() && skipped_or_refused(line)) line.insert(0, 1, ' ');
  bool nothing_behind = (entry.flags & kHasCommand) ? entry.command.empty() : entry.key.empty();
  while (!line.empty() && line.back() == ' ' && nothing_behind) {
    line.pop_back();  // a space behind the last delimiter or "=" is not needed
  }
}

// Why the reader would not take the lines as one entry, or empty.
std::string lines_problem(const EntryText& text) {
  // The reader gathers each earlier line with a "|" behind it.
  std::size_t bars = static_cast<std::size_t>(std::count(text.earlier.begin(), text.earlier.end(), '\n'));
  if (text.earlier.size() + bars > kGatherLimit) {
    return "its lines before the last come to more than 254 bytes as the reader gathers them";
  }
  if (text.last.find('\n') != std::string::npos) return "its last line holds a line end";
  return {};
}

// The entry's lines: the parts that span lines first (the one whose last line
// is longest, or which holds "=" there, ending on the entry's last line), the
// single-line parts, the key text, and "=" with the command part.
Written write_entry(const Entry& entry) {
  bool has_command = entry.flags & kHasCommand;
  std::vector<PartLines> parts;
  if (std::string why = split_parts(entry, parts); !why.empty()) return refused(why);
  if (std::string why = key_problem(entry.flags, entry.key); !why.empty()) return refused(why);
  if (std::string why = command_problem(entry.command); !why.empty()) return refused(why);
  if (!has_command && parts.empty()) {
    return refused("it has neither a command part nor a quoted part to hold the \"=\" that ends an entry");
  }
  std::size_t last = 0;
  if (std::string why = choose_last_part(parts, last); !why.empty()) return refused(why);

  bool equals_in_part =
      std::any_of(parts.begin(), parts.end(), [](const PartLines& part) { return part.holds_equals_at_end(); });
  EntryText text;
  write_parts(writing_order(parts, last), !has_command && !equals_in_part, text);
  write_key(entry.key, text.last);
  if (has_command) write_command(entry.command, text.last);
  finish_last_line(entry, text);
  if (std::string why = lines_problem(text); !why.empty()) return refused(why);
  return {text.earlier + text.last + '\n', {}};
}

// Runs the command section reader over `lines` and tells whether it stores
// `record` (attribute bits aside) and nothing else.
bool gives_record(const std::string& lines, const Record& record) {
  ConfigBlock block;
  CommandTable table;
  if (!read_back("command {\n" + lines + "}\n", block, table)) return false;
  if (table.command_count != 1 || table.table_cursor != record.size()) return false;
  const std::uint8_t* got = block.command_table;
  return got[0] == (record.entry_flags & kEntryFlagBits) && got[1] == 0 && got[2] == record.text.size() + 1 &&
         std::memcmp(got + 3, record.text.data(), record.text.size()) == 0 && got[3 + record.text.size()] == 0;
}

std::vector<std::string> split_at_zeros(const std::string& text) {
  std::vector<std::string> pieces{""};
  for (char byte : text) {
    if (byte == '\0') {
      pieces.emplace_back();
    } else {
      pieces.back() += byte;
    }
  }
  return pieces;
}

std::string join(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) text += kSeparator;  // a 0 byte that was not a separator
    text += pieces[i];
  }
  return text;
}

// Tries the readings of a record's 0 bytes as separators, the key text's place
// first and then each quoted part's in turn, until the entry written for one
// gives the record back. Once one reading has been tried, those with a part
// that cannot be written are passed over; the first try's refusal is what the
// comment names when none gives the record.
class ReadingSearch {
 public:
  ReadingSearch(const Record& record, std::vector<std::string> pieces, std::vector<std::size_t> kinds)
      : record_(record), pieces_(std::move(pieces)), kinds_(std::move(kinds)) {
    entry_.flags = record.entry_flags & kEntryFlagBits;
  }

  Written find() {
    bool has_command = entry_.flags & kHasCommand;
    std::size_t last_key = has_command ? pieces_.size() - 2 : pieces_.size() - 1;
    std::size_t first_key = has_command ? kinds_.size() : last_key;
    for (std::size_t key = first_key; key <= last_key && searching(); ++key) {
      entry_.key = pieces_[key];
      entry_.command = join(pieces_, key + 1, pieces_.size());
      if (tries_ > 0 && !(key_problem(entry_.flags, entry_.key).empty() && command_problem(entry_.command).empty())) {
        continue;
      }
      cut(0, 0, key);
    }
    return first_;
  }

 private:
  static constexpr int kMaxTries = 100000;  // bounds the time a record of many 0 bytes takes

  bool searching() const { return !found_ && tries_ < kMaxTries; }

  // Gives the quoted part kinds_[index] the pieces from `begin`, the parts
  // after it the rest up to `end`, skipping runs it cannot hold.
  void cut(std::size_t index, std::size_t begin, std::size_t end) {
    if (index == kinds_.size()) {
      if (begin == end) attempt();
      return;
    }
    std::size_t left = kinds_.size() - index - 1;
    for (std::size_t stop = begin + 1; stop + left <= end && searching(); ++stop) {
      if (left == 0) stop = end;
      std::string text = join(pieces_, begin, stop);
      if (tries_ > 0 && !part_problem(kinds_[index], text).empty()) continue;
      entry_.part[kinds_[index]] = text;
      cut(index + 1, stop, end);
    }
  }

  // Writes the entry of a whole reading and reads it back.
  void attempt() {
    Written written = write_entry(entry_);
    if (written.why.empty() && !gives_record(written.lines, record_)) {
      written = refused("the entry written for it does not give it back");
    }
    if (tries_++ == 0 || written.why.empty()) first_ = written;
    found_ = written.why.empty();
  }

  const Record& record_;
  std::vector<std::string> pieces_;  // the record's text split at its 0 bytes
  std::vector<std::size_t> kinds_;   // the quoted parts the flags call for
  Entry entry_;
  Written first_ = refused("no reading of its 0 bytes as separators fits its flags");
  bool found_ = false;
  int tries_ = 0;
};

// The lines that give `record` back, or why no entry gives it. A 0 byte in a
// part may also have been a 0x01 of the file: every reading is tried.
Written write_record(const Record& record) {
  std::uint16_t flags = record.entry_flags & kEntryFlagBits;
  std::vector<std::string> pieces = split_at_zeros(record.text);
  std::vector<std::size_t> kinds;  // the quoted parts the flags call for
  for (std::size_t kind = 0; kind < kEntryPartCount; ++kind) {
    if (flags & kEntryParts[kind].flag) kinds.push_back(kind);
  }
  std::size_t separators = pieces.size() - 1;
  if (separators < kinds.size() + ((flags & kHasCommand) ? 1 : 0)) {
    return refused("it holds fewer 0 bytes than the separators its flags call for");
  }
  if (record.text.size() + 1 >= kRecordLimit) return refused("its length byte is 255, above the longest entry's 254");
  return ReadingSearch(record, std::move(pieces), std::move(kinds)).find();
}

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
