/*
 * Converts characters and whole texts between Unicode and code page 932 by table lookups, where
 * kNone marks a missing entry. Both encode_cp932 and utf8_to_cp932 find codes through code_of; in
 * the other direction append_cp932_as_utf8 cuts its input with cp932_char_length and decodes each
 * piece. No state is kept between calls, so a caller that feeds text in pieces must carry an
 * incomplete character over itself.
 */
#include "base/cp932.h"

#include "base/cp932_table.h"
#include "base/utf8.h"

namespace kotune {

namespace {

using cp932_table::kNone;

std::uint16_t code_of(char32_t c) {
  if (c > 0xFFFF) return kNone;  // the table has nothing beyond U+FFFF
  return cp932_table::kEncodePages[cp932_table::kEncodeIndex[c >> 8]][c & 0xFF];
}

}  // namespace

std::optional<Cp932Char> encode_cp932(char32_t code_point) {
  std::uint16_t code = code_of(code_point);
  if (code == kNone) return std::nullopt;
  Cp932Char c;
  // A code from 0x100 up goes out high byte first: 0x82A0 becomes 0x82 0xA0.
  if (code < 0x100) {
    c.bytes[0] = static_cast<char>(code);
    c.size = 1;
  } else {
    c.bytes[0] = static_cast<char>(code >> 8);
    c.bytes[1] = static_cast<char>(code & 0xFF);
    c.size = 2;
  }
  return c;
}

bool opens_cp932_pair(unsigned char byte) { return cp932_table::kDecodeIndex[byte] != 0; }

std::optional<char32_t> decode_cp932(std::string_view bytes) {
  std::uint16_t c = kNone;
  if (bytes.size() == 1) {
    c = cp932_table::kDecodeSingle[static_cast<unsigned char>(bytes[0])];
  } else if (bytes.size() == 2) {
    // A byte that opens no pair selects page 0 here, so that page must hold nothing but kNone.
    c = cp932_table::kDecodePages[cp932_table::kDecodeIndex[static_cast<unsigned char>(bytes[0])]]
                                 [static_cast<unsigned char>(bytes[1])];
  }
  if (c == kNone) return std::nullopt;
  return c;
}

std::size_t cp932_char_length(std::string_view bytes, std::size_t at) {
  // `at` must lie inside `bytes`. An opening byte without a fitting second one counts as 1, so the
  // byte behind it is then looked at on its own.
  bool pair = opens_cp932_pair(static_cast<unsigned char>(bytes[at])) && at + 1 < bytes.size() &&
              decode_cp932(bytes.substr(at, 2));
  return pair ? 2 : 1;
}

void append_cp932_as_utf8(std::string_view cp932, std::string& out, NoCharacter shown) {
  for (std::size_t i = 0; i < cp932.size();) {
    auto byte = static_cast<unsigned char>(cp932[i]);
    if (byte < 0x80) {
      out += cp932[i++];
      continue;
    }
    std::size_t length = cp932_char_length(cp932, i);
    if (std::optional<char32_t> c = decode_cp932(cp932.substr(i, length))) {
      utf8::append(*c, out);
    } else if (shown == NoCharacter::hex) {
      constexpr char kDigits[] = "0123456789ABCDEF";
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    } else {
      out += '?';
    }
    // After a failed decode `length` is 1, so just the byte shown is skipped.
    i += length;
  }
}

Utf8ToCp932 utf8_to_cp932(std::string_view utf8, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  // Code page 932 is never longer than UTF-8: room for all, trimmed at the end.
  std::size_t start = out.size();
  out.resize(start + size);
  char* dst = out.data() + start;
  // Every return goes through here, as `out` would otherwise keep its unused room as zero bytes.
  auto stop = [&](std::size_t at, Utf8Stop why, char32_t c) {
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return Utf8ToCp932{at, why, c};
  };

  std::size_t i = 0;
  while (i < size) {
    unsigned char first = in[i];
    char32_t c;
    std::size_t length;
    if (first < 0x80) {
      c = first;
      length = 1;
    } else {
      int need = utf8::continuations(first);
      if (need < 0) return stop(i, Utf8Stop::invalid, 0);
      length = static_cast<std::size_t>(need) + 1;
      // Keeps the character bits of the first byte: for 0xE3 0x81 0x82 the mask 0x7F >> 3 is 0x0F
      // and leaves 3; the loop then makes 0xC1 and 0x3042.
      c = first & (0x7F >> length);
      utf8::ByteRange range = utf8::second_range(first);
      for (std::size_t k = 1; k < length; ++k) {
        if (i + k == size) return stop(i, Utf8Stop::incomplete, 0);
        unsigned char next = in[i + k];
        if (!range.holds(next)) return stop(i, Utf8Stop::invalid, 0);
        range = utf8::kContinuation;
        c = c << 6 | (next & 0x3F);
      }
    }
    std::uint16_t code = code_of(c);
    if (code == kNone) return stop(i, Utf8Stop::unconvertible, c);
    if (code >= 0x100) *dst++ = static_cast<char>(code >> 8);
    *dst++ = static_cast<char>(code & 0xFF);
    i += length;
  }
  return stop(size, Utf8Stop::done, 0);
}

std::string to_cp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (;;) {
    Utf8ToCp932 result = utf8_to_cp932(utf8, out);
    if (result.stop == Utf8Stop::done) break;
    // Not convertible: keep the byte as it is and go on.
    out += utf8[result.read];
    // One byte at a time still passes a rejected character through whole: its continuation bytes
    // open no sequence, so each stops the next call at once.
    utf8.remove_prefix(result.read + 1);
  }
  return out;
}

}  // namespace kotune
