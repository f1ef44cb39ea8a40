#include "dump/reading_search.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/byte_classes.h"
#include "config/command_section.h"
#include "config/entry_parts.h"
#include "config/config_reader.h"
#include "dump/entry_checks.h"
#include "dump/read_back.h"

namespace kotune {

namespace {

// Runs the command section reader over `lines` and tells whether it stores
// `record` (attribute bits aside) and nothing else.
bool gives_record(const std::string& lines, const Record& record) {
  ConfigBlock block;
  TableUse used;
  if (!read_back("command {\n" + lines + "}\n", block, used)) return false;
  if (used.command_count != 1 || used.table_cursor != record.size()) return false;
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

}  // namespace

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

}  // namespace kotune
