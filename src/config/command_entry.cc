/*
 * Rewrites one command entry in place: a single pass over line_buffer sorts its bytes into quoted
 * parts, key text and command, which are then joined in the order of kEntryParts, key and command
 * last. The buffer is written only after all of it has been read. A result of 0 can also mean
 * blank text, so callers tell failure by line.error_code.
 */
#include "config/command_entry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/cp932.h"
#include "config/byte_classes.h"

namespace kotune {

namespace {

// The index of the quoted part that `byte` opens, or kEntryPartCount.
std::size_t part_opened_by(char byte) {
  std::size_t index = 0;
  while (index < kEntryPartCount && kEntryParts[index].open != byte) ++index;
  return index;
}

bool last_is_space(const std::string& out) { return !out.empty() && out.back() == ' '; }

}  // namespace

char* upcase_sjis(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    // The second byte of a pair may equal a small letter, as in 0x82 0x61, and must not change.
    // Stepping over a lead byte at the very end would carry the loop past the terminator.
    if (in_lead_byte_range(byte)) {
      if (p[1] == '\0') break;
      ++p;
    } else if (byte >= 'a' && byte <= 'z') {
      *p = static_cast<char>(byte - 0x20);
    }
  }
  return text;
}

std::uint16_t parse_command_entry(LineState& line, std::size_t* unclosed_at) {
  // Parts are kept whole however long: only the record's own limit applies.
  std::string parts[kEntryPartCount];
  std::string out;
  std::uint16_t flags = 0;
  bool pending_space = false;

  const char* in = line.line_buffer;
  while (*in != '\0' && is_blank(*in)) ++in;
  while (*in != '\0') {
    char byte = *in;
    if (byte == '=') {
      // Done before the command is added, which thus keeps its case.
      upcase_sjis(out.data());
      out += kSeparator;
      for (++in; *in != '\0' && is_blank(*in); ++in) {
      }
      for (; *in != '\0'; ++in) {
        if (*in != '\r' && *in != '\n') out += *in;
      }
      flags |= kHasCommand;
      break;
    }
    if (is_blank(byte)) {
      pending_space = true;
      ++in;
      continue;
    }
    if (std::size_t index = part_opened_by(byte); index < kEntryPartCount) {
      const EntryPart& part = kEntryParts[index];
      const char* close = std::strchr(in + 1, part.close);
      if (close == nullptr) {
        note_error(line, part.unclosed);
        if (unclosed_at != nullptr) *unclosed_at = static_cast<std::size_t>(in - line.line_buffer);
        return 0;
      }
      // The first part of a kind wins; a repeated one must still be closed, but its text is
      // dropped.
      if ((flags & part.flag) == 0) {
        parts[index].assign(in + 1, close);
        parts[index] += kSeparator;
      }
      in = close + 1;
      if (*in != '\0') ++in;  // the byte behind the closing delimiter is dropped
      flags |= part.flag;
      pending_space = false;
      continue;
    }
    if (byte == '|' || byte == ',') {
      if (!last_is_space(out)) out += ' ';
      pending_space = false;
    } else {
      // Blanks turn into one space only when a key byte follows, and add none after '|' or ',': "a
      // , b=dir" gives "A B", the separator and "dir".
      if (pending_space && !last_is_space(out)) out += ' ';
      pending_space = false;
      out += byte;
      flags |= kHasKey;
    }
    ++in;
  }

  // Takes off one space at most, left by a '|' or ',' or ending the command.
  if (last_is_space(out)) out.pop_back();
  std::string entry;
  for (std::size_t i = 0; i < kEntryPartCount; ++i) {
    if ((flags & kEntryParts[i].flag) == 0) continue;
    if (kEntryParts[i].upcased) upcase_sjis(parts[i].data());
    entry += parts[i];
  }
  // Key text behind a quoted part can begin with a space, which is left out.
  entry.append(out, !out.empty() && out[0] == ' ' ? 1 : 0);
  // The entry is never longer than the text it came from, so it fits.
  std::size_t size = std::min(entry.size(), kLineBufferSize - 1);
  std::memcpy(line.line_buffer, entry.data(), size);
  line.line_buffer[size] = '\0';
  return flags;
}

}  // namespace kotune
