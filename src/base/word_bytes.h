// Tests on eight bytes at once, for the loops that run over every byte of a
// configuration. A word is eight bytes loaded from memory in one go; each
// helper works on every byte of it alone, no carry or borrow ever crossing
// from one byte into the next, so the results hold for either byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kotune::word_bytes {

inline constexpr std::size_t kWordSize = 8;

// 0x01 and 0x7F in every byte.
inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7F;

// `byte` in every byte of a word.
constexpr std::uint64_t repeat(unsigned char byte) { return kOnes * byte; }

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline void store(char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The high bit of each byte of `word` that is 0, and no other bit.
// Per byte b: (b & 0x7F) + 0x7F is at most 0xFE, so it stays within the byte,
// and its high bit is set exactly when the low seven bits of b are not all 0.
// OR b adds b's own high bit, so the high bit is now set exactly when b is
// not 0; OR 0x7F sets the low seven bits, and the complement leaves the high
// bit of each 0 byte alone.
constexpr std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & kLows) + kLows) | word | kLows); }

// The high bit of each byte of `word` that equals `byte`: those bytes, and
// only those, are 0 after the XOR.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) { return zero_bytes(word ^ repeat(byte)); }

// The index in memory order of the first byte whose high bit `marks` holds;
// `marks` has high bits only, and at least one.
constexpr std::size_t first_marked(std::uint64_t marks) {
  int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
  return static_cast<std::size_t>(bit) / 8;
}

// The index in memory order of the last byte whose high bit `marks` holds;
// `marks` has high bits only, and at least one.
constexpr std::size_t last_marked(std::uint64_t marks) {
  int bit = std::endian::native == std::endian::little ? std::countl_zero(marks) : std::countr_zero(marks);
  return kWordSize - 1 - static_cast<std::size_t>(bit) / 8;
}

// fold_lower on every byte. Per byte b with low seven bits l (at most 0x7F):
// l + (0x80 - 'A') is at most 0xBE and has its high bit set exactly when
// l >= 'A'; l + (0x80 - 'Z' - 1) is at most 0xA4 and has it set exactly when
// l > 'Z'. With b's own high bit clear (b below 0x80, as every capital), the
// high bit that remains marks a capital. A capital's bit 5 (0x20) is clear,
// and the mark shifted right by two is that bit of the same byte: OR adds 0x20.
constexpr std::uint64_t fold_word(std::uint64_t word) {
  std::uint64_t low = word & kLows;
  std::uint64_t from_a = low + repeat(0x80 - 'A');
  std::uint64_t past_z = low + repeat(0x80 - 'Z' - 1);
  std::uint64_t capitals = from_a & ~past_z & ~word & ~kLows;
  return word | capitals >> 2;
}

}  // namespace kotune::word_bytes
