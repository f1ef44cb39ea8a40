#include "config/set_line.h"

#include <array>

#include "config/byte_classes.h"

namespace kotune {

namespace {

// What the compacting of a key does with each byte.
enum KeyByte : unsigned char { kKeep, kBlank, kSpace, kEquals, kEnd };

constexpr auto kKeyBytes = [] {
  std::array<KeyByte, 256> kinds{};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    char byte = static_cast<char>(i);
    kinds[i] = byte == '\0'                 ? kEnd
               : byte == '='                 ? kEquals
               : is_blank(byte)              ? kBlank
               : byte == '|' || byte == ','  ? kSpace
                                             : kKeep;
  }
  return kinds;
}();

KeyByte key_byte(const char* p) { return kKeyBytes[static_cast<unsigned char>(*p)]; }

}  // namespace

namespace {

// Where compacting the key stopped: at the "=" or the 0 behind the key in the
// input, and the end of the compacted key in the output.
struct CompactedKey {
  char* in;
  char* out;
};

// Compacts the key at the start of `line` in place, stopping at its "=" or
// its 0, or once it has `limit` bytes.
CompactedKey compact_key(char* line, std::size_t limit) {
  // Compacted in place: the output never runs ahead of the input.
  char* out = line;
  const char* full = line + limit;
  // Until the first byte that is not kept nothing moves, so a key that
  // starts the line is only passed over.
  char* in = out;
  while (key_byte(in) == kKeep && in != full) ++in;
  out += in - out;
  if (out == line) in = skip_blanks(in);
  for (;;) {
    while (key_byte(in) == kKeep && out != full) *out++ = *in++;
    if (out == full) break;
    KeyByte kind = key_byte(in);
    if (kind == kBlank) {
      // A run of blanks leaves one space, and only before a byte that is kept.
      while (key_byte(in) == kBlank) ++in;
      if (key_byte(in) == kKeep) *out++ = ' ';
    } else if (kind == kSpace) {
      *out++ = ' ';
      ++in;
    } else {
      break;
    }
  }
  return {in, out};
}

}  // namespace

NormalizedLine normalize_set_line(LineState& line) {
  auto [in, out] = compact_key(line.line_buffer, kLineBufferSize);
  const char* separator = nullptr;
  if (key_byte(in) == kEquals) {
    separator = out;
    *out++ = kSeparator;
    for (in = skip_blanks(in + 1);;) {
      auto byte = static_cast<unsigned char>(*in++);
      // One test passes a value's usual bytes; only control bytes need a
      // closer look.
      if (byte > '\r') {
        *out++ = static_cast<char>(byte);
      } else if (byte == '\0') {
        break;
      } else if (byte != '\r' && byte != '\n') {
        *out++ = static_cast<char>(byte);
      }
    }
  }
  *out = '\0';
  return {separator, out};
}

CutKey compact_set_key(LineState& line, std::size_t limit) {
  auto [in, out] = compact_key(line.line_buffer, limit);
  std::string_view key(line.line_buffer, static_cast<std::size_t>(out - line.line_buffer));
  bool cut = false;
  if (key.size() == limit) {
    // Spaces behind the cut are no more than the key's end. Looked at before
    // the 0 goes in, which may land on the input still to be read.
    while (key_byte(in) == kBlank || key_byte(in) == kSpace) ++in;
    cut = key_byte(in) == kKeep;
  }
  *out = '\0';
  return {key, cut};
}

}  // namespace kotune
