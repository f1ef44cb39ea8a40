/*
 * Decides whether the pieces of a stored record could have come from a written entry, by holding
 * them against what the section reader skips, joins, upper-cases or drops. The three checks for
 * quoted parts, key text and command part are independent and stop at the first obstacle, returned
 * as a phrase for a comment. All three refuse "}", since it would end the section wherever it
 * stood.
 */
#include "dump/entry_checks.h"

#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/code_text.h"
#include "config/byte_classes.h"
#include "config/command_entry.h"
#include "config/entry_parts.h"

namespace kotune {

namespace {

// Expects a line that skipped_or_refused has accepted, so there is a first byte to show. A CR is
// spelled out because the raw byte would upset the message.
std::string describe_start(const std::string& line) {
  if (begins_ignoring_case(line.c_str(), "set")) return "\"set\", which the reader refuses inside a section";
  return std::string("\"") + (line[0] == '\r' ? "CR" : std::string(1, line[0])) + "\", which the reader skips";
}

// Takes its argument by value: the upper-casing works in place, and callers compare the result
// with their untouched original.
std::string upcased(std::string text) {
  upcase_sjis(text.data());
  return text;
}

}  // namespace

bool skipped_or_refused(const std::string& line) {
  return !line.empty() &&
         (line[0] == ';' || line[0] == '{' || line[0] == '\r' || begins_ignoring_case(line.c_str(), "set"));
}

std::string part_problem(std::size_t kind, const std::string& text, std::vector<std::string>* lines) {
  const EntryPart& part = kEntryParts[kind];
  std::string what = std::string("its ") + part.what;
  if (text.find('}') != std::string::npos) return "it holds \"}\", and a line holding it ends the section";
  if (text.find(part.close) != std::string::npos) return what + " holds its own closing delimiter";
  if (part.upcased && upcased(text) != text) return what + " holds lower-case letters, which the reader upper-cases";
  std::vector<std::string> split;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 2) {
    // A line end as the very last byte is refused too, as no "|" can follow it.
    if (at + 1 >= text.size() || text[at + 1] != '|') {
      return what + " holds a line end that is not followed by \"|\", as joined lines are";
    }
    // The piece keeps its LF and the "|" is left out: "AB\n|CD" splits into "AB\n" and "CD".
    split.push_back(text.substr(from, at + 1 - from));
  }
  split.push_back(text.substr(from));
  // Starts at the second piece, since the first follows the opening delimiter and does not begin a
  // line.
  for (std::size_t l = 1; l < split.size(); ++l) {
    if (skipped_or_refused(split[l])) return what + " goes on on a line beginning with " + describe_start(split[l]);
  }
  // The last piece may hold "=", so it is left out of the loop.
  for (std::size_t l = 0; l + 1 < split.size(); ++l) {
    if (split[l].find('=') != std::string::npos) {
      return what + " holds \"=\" on a line before the entry's last, which would end the entry there";
    }
  }
  // Handed over only when every check has passed; on a problem the caller's vector stays as it
  // was.
  if (lines != nullptr) *lines = std::move(split);
  return {};
}

std::string key_problem(std::uint16_t flags, const std::string& key) {
  bool has_command = flags & kHasCommand;
  // Equality is the mismatch: an empty key with the flag set, or a key text without it.
  if (key.empty() == bool(flags & kHasKey)) return "its key-text flag 0x08 does not match its key text";
  if (key.find('}') != std::string::npos) return "it holds \"}\", and a line holding it ends the section";
  for (std::size_t i = 0; i < key.size(); ++i) {
    char byte = key[i];
    if (byte == ' ') {
      // Testing i == 0 first keeps key[i - 1] in range. A single trailing space passes here and is
      // judged below, where it depends on the command part.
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

std::string command_problem(const std::string& command) {
  if (command.find('}') != std::string::npos) return "it holds \"}\", and a line holding it ends the section";
  if (command.find_first_of("\r\n") != std::string::npos) return "its command part holds a line end, which the reader drops";
  // Only the first byte counts; blanks further in do not stand right after "=" and pass.
  if (!command.empty() && is_blank(command[0])) {
    return "its command part begins with " + hex(static_cast<unsigned char>(command[0])) +
           ", a blank byte that the reader skips after \"=\"";
  }
  return {};
}

}  // namespace kotune
