#include "config/set_line.h"

#include <array>
#include <bit>
#include <cstdint>
#include <iterator>

#include "base/ascii.h"
#include "base/word_bytes.h"
#include "config/bytes.h"

namespace kotune {

namespace {

const char* skip_blanks(const char* p) {
  while (*p != '\0' && is_blank(*p)) ++p;
  return p;
}

// What the compacting of a key does with each byte; a table, since it runs for
// every byte of every setting line.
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
  const char* in = out;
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

namespace {

// Every setting line is looked up, so the names are matched as words: the
// first eight bytes of line_buffer (in memory order), letters folded, against
// each name and a mask of its length.
using word_bytes::kWordSize;
using WordBytes = std::array<unsigned char, kWordSize>;

struct KeyWord {
  std::uint64_t word;
  std::uint64_t mask;
};

constexpr auto kKeyWords = [] {
  std::array<KeyWord, std::size(kSettings)> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view name = kSettings[i].name;
    if (name.empty() || name.size() > kWordSize) throw "a setting name must have 1 to 8 bytes";
    WordBytes bytes{};
    WordBytes mask{};
    for (std::size_t j = 0; j < name.size(); ++j) {
      bytes[j] = fold_lower(static_cast<unsigned char>(name[j]));
      mask[j] = 0xFF;
    }
    words[i] = {std::bit_cast<std::uint64_t>(bytes), std::bit_cast<std::uint64_t>(mask)};
  }
  return words;
}();

}  // namespace

// The key ends at the first separator or 0, which no name holds: a name
// matches the word exactly when the key begins with it. So what lies behind
// the text's 0 needs no masking either, as each name is compared up to its
// own length only, and a text shorter than the name fails at its 0.
const Setting* lookup_setting(const LineState& line) {
  std::uint64_t word = word_bytes::fold_word(word_bytes::load(line.line_buffer));
  for (std::size_t i = 0; i < kKeyWords.size(); ++i) {
    if ((word & kKeyWords[i].mask) == kKeyWords[i].word) return &kSettings[i];
  }
  return nullptr;
}

}  // namespace kotune
