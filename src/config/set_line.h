// The lines of a set section: reading one, finding the setting its key names
// and the value it gives, and compacting it as the log shows it.
//
// Compacting a line (normalize_set_line) changes neither the setting its key
// names nor its value. A name holds letters only, which compacting keeps where
// they are, and the line's first run of letters and other kept bytes ends at a
// byte that is no letter before compacting or after it. The value is what
// follows the line's first "=", which compacting takes for the separator. So
// the section reader looks the key up and takes the value in the line as it
// was read; only a key that names no setting is compacted, for the log.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "base/ascii.h"
#include "base/word_bytes.h"
#include "config/byte_classes.h"
#include "config/line_state.h"
#include "config/settings.h"

namespace kotune {

enum class SetLine { setting, section_end, file_end };

// Reads the next line of the section, skipping those that begin with ";" or
// CR. A setting line is left in line_buffer without its closing LF or CR LF,
// which are blank in a key and dropped from a value. Inline, so that the
// section loop keeps the line reader's constants and registers from line to
// line instead of a call setting them up each time.
inline SetLine read_set_line(LineState& line) {
  std::size_t length;
  for (;;) {
    length = read_raw_line(line);
    if (length == 0) {
      line.stopped = true;
      return SetLine::file_end;
    }
    ++line.line_number;
    if (line.line_closes) return SetLine::section_end;
    char first = line.line_buffer[0];
    if (first != ';' && first != '\r') break;
  }
  char* last = line.line_buffer + length - 1;
  if (*last == '\n') {
    if (last != line.line_buffer && last[-1] == '\r') --last;
    *last = '\0';
  }
  return SetLine::setting;
}

// The blanks from `p` on passed over; stops at the 0.
inline char* skip_blanks(char* p) {
  while (*p != '\0' && is_blank(*p)) ++p;
  return p;
}

namespace set_line_detail {

// Every setting line is looked up, so the names are matched as words: the
// key's first eight bytes (in memory order) against each name and a mask of
// its length. Names hold letters only, and a byte matches a letter regardless
// of case exactly when, with bit 5 (0x20, the case bit) set, it equals the
// letter with that bit set: setting the case bit of every byte folds the key
// at once. A key is compared only with the names of its first letter.
inline constexpr std::uint64_t kCaseBits = word_bytes::repeat(0x20);

constexpr bool is_letter(char byte) {
  unsigned char folded = fold_lower(static_cast<unsigned char>(byte));
  return folded >= 'a' && folded <= 'z';
}

// The low five bits, the same for a letter's two cases (1 to 26); other bytes
// share them with some letter, which only costs them the comparisons.
constexpr std::size_t letter_group(char byte) { return static_cast<unsigned char>(byte) & 0x1F; }
inline constexpr std::size_t kGroups = 32;

struct NameWord {
  std::uint64_t word;
  std::uint64_t mask;
  const Setting* setting;
};

struct NameWords {
  // In the order of their groups; group g from first[g] up to first[g + 1].
  std::array<NameWord, std::size(kSettings)> names{};
  std::array<std::uint8_t, kGroups + 1> first{};
};

inline constexpr NameWords kNameWords = [] {
  using WordBytes = std::array<unsigned char, word_bytes::kWordSize>;
  NameWords words;
  std::size_t n = 0;
  for (std::size_t group = 0; group < kGroups; ++group) {
    words.first[group] = static_cast<std::uint8_t>(n);
    for (const Setting& setting : kSettings) {
      std::string_view name = setting.name;
      if (name.empty() || name.size() > word_bytes::kWordSize) throw "a setting name must have 1 to 8 bytes";
      if (letter_group(name[0]) != group) continue;
      WordBytes bytes{};
      WordBytes mask{};
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (!is_letter(name[i])) throw "a setting name must hold letters only";
        bytes[i] = static_cast<unsigned char>(name[i] | 0x20);
        mask[i] = 0xFF;
      }
      words.names[n++] = {std::bit_cast<std::uint64_t>(bytes), std::bit_cast<std::uint64_t>(mask), &setting};
    }
  }
  words.first[kGroups] = static_cast<std::uint8_t>(n);
  return words;
}();

}  // namespace set_line_detail

// The setting whose name the key at `key` begins with, letters compared
// regardless of case; null when none does. `key` is a set line with its
// leading blanks passed over, 0-terminated, with at least eight bytes of
// room from `key` on. What lies behind the 0 needs no masking, as each name
// is compared up to its own length only, and a text shorter than the name
// fails at its 0.
inline const Setting* lookup_setting(const char* key) {
  using namespace set_line_detail;
  std::uint64_t word = word_bytes::load(key) | kCaseBits;
  std::size_t group = letter_group(key[0]);
  for (std::size_t i = kNameWords.first[group]; i < kNameWords.first[group + 1]; ++i) {
    if ((word & kNameWords.names[i].mask) == kNameWords.names[i].word) return kNameWords.names[i].setting;
  }
  return nullptr;
}

// A setting's value in its line, from `begin` up to `end`, its 0; a null
// `begin` when the line holds no "=".
struct SetValue {
  char* begin = nullptr;
  char* end = nullptr;
};

// The value of the 0-terminated set line at `text`: what follows its first
// "=", the blanks after "=" passed over and CR and LF dropped, compacted in
// place.
inline SetValue set_line_value(char* text) {
  for (; *text != '='; ++text) {
    if (*text == '\0') return {};
  }
  char* value = skip_blanks(text + 1);
  // One test passes a value's usual bytes; only control bytes need a closer
  // look, and nothing moves before the first CR or LF.
  char* in = value;
  while (static_cast<unsigned char>(*in) > '\r') ++in;
  char* out = in;
  for (;;) {
    char byte = *in++;
    if (byte == '\0') break;
    if (byte != '\r' && byte != '\n') *out++ = byte;
  }
  *out = '\0';
  return {value, out};
}

// Where normalize_set_line put the separator in line_buffer (null when the
// line holds no "=") and the 0 behind the text.
struct NormalizedLine {
  const char* separator = nullptr;
  const char* end = nullptr;
};

// Rewrites line_buffer in place as the key, compacted to single spaces, the
// separator byte and the value (the key alone when the line holds no "="):
// the line as the log shows it.
NormalizedLine normalize_set_line(LineState& line);

// The key of normalize_set_line, compacted in place and cut after `limit`
// bytes (below kLineBufferSize): a line of 511 letters that names no setting
// draws a message that shows only the key's first few. `cut`: the whole key
// goes on beyond them with more than spaces.
struct CutKey {
  std::string_view key;
  bool cut;
};
CutKey compact_set_key(LineState& line, std::size_t limit);

}  // namespace kotune
