// Code page 932 (Shift-JIS as DOS has it) to and from Unicode, by tables that
// the build makes with iconv: no converter is loaded at run time. Every code
// point and every byte sequence converts as the build machine's iconv would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kotune {

// The one or two bytes of a character in code page 932.
struct Cp932Char {
  char bytes[2] = {};
  std::size_t size = 0;

  std::string_view view() const { return {bytes, size}; }
  bool operator==(const Cp932Char& other) const { return view() == other.view(); }
};

// The code of `code_point`, or none when code page 932 has no code for it.
std::optional<Cp932Char> encode_cp932(char32_t code_point);

// Whether code page 932 has a character of two bytes that begins with `byte`
// (such a byte has no character alone). Narrower than the lead-byte range by
// which upcase_sjis walks, which holds bytes that begin no character.
bool opens_cp932_pair(unsigned char byte);

// The character that `bytes` stand for when they are exactly one character of
// one or two bytes; none for any other byte sequence.
std::optional<char32_t> decode_cp932(std::string_view bytes);

// The bytes of the character at `at` of `bytes`: two when they form a
// character of two, else one, which may be no character at all.
std::size_t cp932_char_length(std::string_view bytes, std::size_t at);

// What a byte that is no character becomes in UTF-8 text.
enum class NoCharacter {
  question_mark,  // "?", as a file that must be read back takes it
  hex,            // "\xNN", so that a message shows which byte it was
};

// Appends `cp932` to `out` as UTF-8, ASCII as it is.
void append_cp932_as_utf8(std::string_view cp932, std::string& out, NoCharacter shown);

enum class Utf8Stop {
  done,           // all of the input converted
  incomplete,     // a character cut by the end: pass its bytes again with what follows
  invalid,        // bytes that are no UTF-8 (overlong forms and surrogates included)
  unconvertible,  // a character code page 932 has no code for
};

struct Utf8ToCp932 {
  std::size_t read = 0;  // input bytes converted; where it stopped
  Utf8Stop stop = Utf8Stop::done;
  char32_t code_point = 0;  // the character that stopped it, when unconvertible
};

// Appends the code page 932 bytes of `utf8` to `out` up to the first
// character it cannot convert, and says where and why it stopped.
Utf8ToCp932 utf8_to_cp932(std::string_view utf8, std::string& out);

// Converts UTF-8 text to code page 932; bytes that cannot be converted are
// passed through unchanged.
std::string to_cp932(std::string_view utf8);

}  // namespace kotune
