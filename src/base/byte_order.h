// Numbers kept in a file a byte at a time: little-endian (low byte first), as
// DOS, FAT and the PC-98 disk headers keep them, or big-endian (high byte
// first), as a VHD's footer does. The buffer, of bytes or of chars, must hold
// the bytes named.
#pragma once

#include <concepts>
#include <cstdint>

namespace kotune {

template <class T>
concept Byte = std::same_as<T, std::uint8_t> || std::same_as<T, char>;

template <Byte B>
constexpr std::uint32_t byte_at(const B* p, int i) {
  return static_cast<std::uint8_t>(p[i]);
}

template <Byte B>
constexpr std::uint16_t le16(const B* p) {
  return static_cast<std::uint16_t>(byte_at(p, 0) | byte_at(p, 1) << 8);
}

template <Byte B>
constexpr std::uint32_t le32(const B* p) {
  return byte_at(p, 0) | byte_at(p, 1) << 8 | byte_at(p, 2) << 16 | byte_at(p, 3) << 24;
}

template <Byte B>
constexpr std::uint32_t be32(const B* p) {
  return byte_at(p, 3) | byte_at(p, 2) << 8 | byte_at(p, 1) << 16 | byte_at(p, 0) << 24;
}

template <Byte B>
constexpr std::uint64_t be64(const B* p) {
  return std::uint64_t{be32(p)} << 32 | be32(p + 4);
}

template <Byte B>
constexpr void put_le16(B* p, std::uint16_t value) {
  p[0] = static_cast<B>(value & 0xFF);
  p[1] = static_cast<B>(value >> 8);
}

template <Byte B>
constexpr void put_le32(B* p, std::uint32_t value) {
  put_le16(p, static_cast<std::uint16_t>(value & 0xFFFF));
  put_le16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

template <Byte B>
constexpr void put_be32(B* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<B>((value >> (8 * (3 - i))) & 0xFF);
}

template <Byte B>
constexpr void put_be64(B* p, std::uint64_t value) {
  put_be32(p, static_cast<std::uint32_t>(value >> 32));
  put_be32(p + 4, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
}

}  // namespace kotune
