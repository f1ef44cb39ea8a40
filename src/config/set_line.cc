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

NormalizedLine normalize_set_line(LineState& line) {
  // Compacted in place: the output never runs ahead of the input.
  char* out = line.line_buffer;
  // Until the first byte that is not kept nothing moves, so a key that
  // starts the line is only passed over.
  char* in = out;
  while (key_byte(in) == kKeep) ++in;
  out += in - out;
  if (out == line.line_buffer) in = skip_blanks(in);
  const char* separator = nullptr;
  for (;;) {
    while (key_byte(in) == kKeep) *out++ = *in++;
    KeyByte kind = key_byte(in);
    if (kind == kBlank) {
      // A run of blanks leaves one space, and only before a byte that is kept.
      while (key_byte(in) == kBlank) ++in;
      if (key_byte(in) == kKeep) *out++ = ' ';
    } else if (kind == kSpace) {
      *out++ = ' ';
      ++in;
    } else {
      if (kind == kEquals) {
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
      break;
    }
  }
  *out = '\0';
  return {separator, out};
}

}  // namespace kotune
