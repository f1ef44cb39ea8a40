#include "config/set_section.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "config/bytes.h"

namespace kotune {

namespace {

struct KeyName {
  std::string_view name;
  std::int16_t code;
};

constexpr KeyName kKeyTable[] = {
    {"EDITOR", kEditor},     {"NOTCHAR", kNotchar},   {"SELECT", kSelect},     {"COLFLAME", kColflame},
    {"COLITEM", kColitem},   {"COLFNAME", kColfname}, {"COLTITLE", kColtitle}, {"POSFNAME", kPosfname},
    {"POSWINX", kPoswinx},   {"POSWINY", kPoswiny},   {"SIZEWINX", kSizewinx}, {"SIZEWINY", kSizewiny},
};

// Every setting line is looked up, so the names are matched as words: the
// first eight bytes of a key (in memory order), letters folded, against each
// name and a mask of its length. No name is longer than eight bytes.
constexpr std::size_t kWordSize = 8;
using WordBytes = std::array<unsigned char, kWordSize>;

// The first `n` (at most eight) bytes of `text` as a word, letters folded.
constexpr std::uint64_t folded_word(const char* text, std::size_t n) {
  WordBytes bytes{};
  for (std::size_t i = 0; i < n && i < kWordSize; ++i) bytes[i] = fold_lower(static_cast<unsigned char>(text[i]));
  return std::bit_cast<std::uint64_t>(bytes);
}

// Masks of the first 0 to 8 bytes of a word.
constexpr auto kByteMasks = [] {
  std::array<std::uint64_t, kWordSize + 1> masks{};
  for (std::size_t n = 0; n <= kWordSize; ++n) {
    WordBytes bytes{};
    for (std::size_t i = 0; i < n; ++i) bytes[i] = 0xFF;
    masks[n] = std::bit_cast<std::uint64_t>(bytes);
  }
  return masks;
}();

struct KeyWord {
  std::uint64_t word;
  std::uint64_t mask;
  std::int16_t code;
};

constexpr auto kKeyWords = [] {
  std::array<KeyWord, std::size(kKeyTable)> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::size_t n = kKeyTable[i].name.size();
    if (n == 0 || n > kWordSize) throw "a setting name must have 1 to 8 bytes";
    words[i] = {folded_word(kKeyTable[i].name.data(), n), kByteMasks[n], kKeyTable[i].code};
  }
  return words;
}();

// The key ends at the first separator, which no name holds, and the word is
// 0 from the end of the text on, which no name holds either: a name matches
// the word exactly when the key begins with it.
std::int16_t lookup_word(std::uint64_t word) {
  for (const KeyWord& entry : kKeyWords) {
    if ((word & entry.mask) == entry.word) return entry.code;
  }
  return kNoSetting;
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7F;

// fold_lower on all eight bytes at once: a capital's byte gains 0x20.
constexpr std::uint64_t fold_word(std::uint64_t word) {
  std::uint64_t low = word & kLows;
  std::uint64_t from_a = low + kOnes * (0x80 - 'A');     // high bit: at least "A"
  std::uint64_t past_z = low + kOnes * (0x80 - 'Z' - 1);  // high bit: beyond "Z"
  std::uint64_t capitals = from_a & ~past_z & ~word & ~kLows;
  return word | capitals >> 2;
}
static_assert(fold_word(folded_word("AZaz@[`{", 8)) == folded_word("azaz@[`{", 8));
static_assert(fold_word(0xC1C1DADA41415A5A) == 0xC1C1DADA61617A7A);

// lookup_setting for the normalized line_buffer: one load and a fold of the
// whole word, as line_buffer has room behind the text. What lies past the
// text's 0 needs no masking, as each name is compared up to its own length
// only, and a text shorter than the name fails at its 0.
std::int16_t lookup_line(const LineState& line) {
  std::uint64_t word;
  std::memcpy(&word, line.line_buffer, sizeof word);
  return lookup_word(fold_word(word));
}

constexpr std::size_t kEditorLimit = kEditorSize - 1;

const char* skip_blanks(const char* p) {
  while (*p != '\0' && is_blank(*p)) ++p;
  return p;
}

}  // namespace

namespace {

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

namespace {

// Where normalize_set_line put the separator (null without "=") and the 0,
// so that the setting needs no further scans of the line.
struct Normalized {
  const char* separator;
  const char* end;
};

Normalized normalize(LineState& line) {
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

// Inline, so that the section loop keeps the line reader's constants and
// registers from line to line instead of a call setting them up each time.
inline SetLine read_set_line(LineState& line, Normalized& normalized) {
  std::size_t length;
  for (;;) {
    length = read_raw_line(line);
    if (length == 0) {
      line.error_line = line.line_number;
      line.stopped = true;
      return SetLine::file_end;
    }
    ++line.line_number;
    if (line.line_closes) return SetLine::section_end;
    char first = line.line_buffer[0];
    if (first != ';' && first != '\r') break;
  }
  // A closing LF or CR LF is blank in a key and dropped from a value, so the
  // text can end before it, which spares normalize its bytes.
  char* last = line.line_buffer + length - 1;
  if (*last == '\n') {
    if (last != line.line_buffer && last[-1] == '\r') --last;
    *last = '\0';
  }
  normalized = normalize(line);
  return SetLine::setting;
}

}  // namespace

SetLine read_set_line(LineState& line) {
  Normalized normalized;
  return read_set_line(line, normalized);
}

void normalize_set_line(LineState& line) { normalize(line); }

std::int16_t lookup_setting(const char* text) {
  std::size_t n = 0;
  while (n < kWordSize && text[n] != '\0') ++n;
  return lookup_word(folded_word(text, n));
}

std::int16_t decimal_value(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

namespace {

std::uint8_t* setting_byte(ConfigBlock& block, std::int16_t code) {
  switch (code) {
    case kColflame: return block.colflame;
    case kColitem: return block.colitem;
    case kColtitle: return block.coltitle;
    case kColfname: return block.colfname;
    case kPosfname: return block.posfname;
    case kPoswinx: return block.poswinx;
    case kPoswiny: return block.poswiny;
    default: return nullptr;
  }
}

}  // namespace

void parse_set_section(ConfigReader& reader) {
  LineState& line = reader.line;
  ConfigBlock& block = reader.block;
  Normalized normalized;
  while (read_set_line(line, normalized) == SetLine::setting) {
    std::int16_t code = lookup_line(line);
    // No key byte is a separator, so the first is the one normalize wrote.
    const char* separator = normalized.separator;
    if (code < kEditor || code > kPoswiny || separator == nullptr) {
      // Also an applied setting written without a value: nothing to store.
      warn(reader.diag, Warning::undefined_setting, line.line_number);
      continue;
    }
    const char* value = separator + 1;
    // Only the numeric settings read the number.
    std::int16_t x = code >= kColflame ? decimal_value(value) : 0;
    switch (code) {
      case kEditor: {
        std::size_t length = static_cast<std::size_t>(normalized.end - value);
        if (length > kEditorLimit) {
          note_error(line, FatalError::editor_too_long);
          return;
        }
        // The bytes behind the new 0 keep what earlier values left there.
        std::memcpy(block.editor, value, length + 1);
        break;
      }
      case kNotchar:
        block.notchar[0] = static_cast<std::uint8_t>(value[0]);
        break;
      case kSelect:
        if (prefix_match(value, "ON")) block.options[0] |= 0x01;
        break;
      case kColflame:
      case kColitem:
      case kColtitle:
      case kColfname:
        if (x < 18) *setting_byte(block, code) = static_cast<std::uint8_t>(x);
        break;
      case kPosfname:
        if ((x >= 0 && x <= 3) || (x >= 10 && x <= 13)) block.posfname[0] = static_cast<std::uint8_t>(x);
        break;
      default:  // kPoswinx, kPoswiny
        *setting_byte(block, code) = static_cast<std::uint8_t>(x);
        break;
    }
  }
}

}  // namespace kotune
