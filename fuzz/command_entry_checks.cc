// One command entry normalized, its flags and text checked.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "checks.h"
#include "config/command_entry.h"

namespace kotune::fuzz {

// Returns an empty string when each check passes, else the first problem found. The parser works
// in place on line_buffer, so the text is copied out beforehand to compare with what it leaves.
std::string command_entry_once(std::string_view text) {
  constexpr long long kLine = 7;
  LineState line;
  // Bytes that would change the result stand behind the text's end, so that
  // reading past it shows in the checks below.
  for (std::size_t i = 0; i < kLineBufferSize; ++i) line.line_buffer[i] = "=\"[(|"[i % 5];
  // Leaves room for the 0 byte and at least two filler bytes after it, even for the longest text.
  std::size_t size = std::min(text.size(), kLineBufferSize - 3);
  std::memcpy(line.line_buffer, text.data(), size);
  line.line_buffer[size] = '\0';
  // Built from a C string, so a 0 byte inside the text ends the copy where the parser's text ends
  // too.
  std::string input(line.line_buffer);
  line.line_number = kLine;

  std::uint16_t flags = parse_command_entry(line);
  if (std::memchr(line.line_buffer, '\0', kLineBufferSize) == nullptr) return "line_buffer lost its 0 byte";
  if (line.error_code != FatalError::none) {
    if (line.error_code != FatalError::unclosed_name && line.error_code != FatalError::unclosed_extension &&
        line.error_code != FatalError::unclosed_comment) {
      return "error " + std::to_string(static_cast<int>(line.error_code));
    }
    // An error has to come with no flags, the stop mark set and the number of the line it was
    // found on.
    if (flags != 0 || !line.stopped || line.error_line != kLine) return "error noted against the protocol";
    if (input != line.line_buffer) return "the entry text changed on an error";
    return "";
  }
  if (line.stopped) return "stopped without an error";
  if ((flags & ~0x1Fu) != 0) return "flag word " + std::to_string(flags);
  if (input.find('=') != std::string::npos && (flags & 0x1F) == 0) return "an entry with = gave no flag";
  const std::pair<std::uint16_t, char> marks[] = {
      {kHasCommand, '='}, {kHasName, '"'}, {kHasExtension, '['}, {kHasComment, '('}};
  for (const auto& [bit, mark] : marks) {
    // Runs one way only: a flag needs its mark in the text, but a mark may stand there without its
    // flag.
    if ((flags & bit) && input.find(mark) == std::string::npos) return std::string("flag without ") + mark;
  }
  if (std::strlen(line.line_buffer) > input.size()) return "the normalized entry is longer than its text";
  return "";
}

}  // namespace kotune::fuzz
