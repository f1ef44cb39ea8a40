// The code page 932 tables, generated at build time by tools/make_cp932_table.cc
// from iconv; read through base/cp932.h only.
#pragma once

#include <cstdint>

namespace kotune::cp932_table {

// No code, no character.
inline constexpr std::uint16_t kNone = 0xFFFF;

// Unicode to CP932: kEncodePages[kEncodeIndex[c >> 8]][c & 0xFF] is the code of
// c below U+10000 (one byte below 0x100, else first byte << 8 | second byte).
extern const std::uint8_t kEncodeIndex[256];
extern const std::uint16_t kEncodePages[][256];

// CP932 to Unicode: the character of a byte alone, and of a pair by first byte.
extern const std::uint16_t kDecodeSingle[256];
extern const std::uint8_t kDecodeIndex[256];
extern const std::uint16_t kDecodePages[][256];

}  // namespace kotune::cp932_table
