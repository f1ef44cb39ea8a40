// CRC-32C (Castagnoli), the checksum a VHDX keeps of its headers, region
// tables and log entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotune {

template <class B>
std::uint32_t crc32c(const B* p, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint8_t>(p[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78 & (0 - (crc & 1)));
  }
  return ~crc;
}

}  // namespace kotune
