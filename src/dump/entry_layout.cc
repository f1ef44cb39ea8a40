#include "dump/entry_layout.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "config/command_section.h"
#include "config/entry_parts.h"
#include "dump/entry_checks.h"

namespace kotune {

namespace {

// The most the readers gather from the earlier lines of one entry.
constexpr std::size_t kGatherLimit = kRecordLimit - 1;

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

}  // namespace

Written refused(std::string why) { return {{}, std::move(why)}; }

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

}  // namespace kotune
