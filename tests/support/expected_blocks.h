// The configuration block and the Ko.exe contents a run is expected to give,
// and bytes written out so that a mismatch reads well.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "target/config_block.h"
#include "support/test_support.h"

namespace kotune::test {

inline constexpr std::size_t kCommandTableAt = 236;

inline std::string block_bytes(const ConfigBlock& block) {
  return std::string(reinterpret_cast<const char*>(&block), kBlockSize);
}

// Bytes as two-digit hexadecimal numbers, so that a mismatch reads well.
inline std::string hex(std::string_view bytes) {
  std::string out;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", byte);
    out += digits;
  }
  return out;
}

// Everything in front of the command table (where the table is all zero).
inline std::string settings_hex(const ConfigBlock& block) {
  std::string bytes = block_bytes(block);
  bool table_clear = bytes.find_first_not_of('\0', kCommandTableAt) == std::string::npos;
  return hex(bytes.substr(0, kCommandTableAt)) + (table_clear ? "" : " + table");
}

// The built-in block with `bytes` put at `offset`.
inline ConfigBlock block_with(std::size_t offset, std::string_view bytes) {
  ConfigBlock block = default_config_block();
  std::memcpy(reinterpret_cast<char*>(&block) + offset, bytes.data(), bytes.size());
  return block;
}

// The sample Ko.exe as a customization with `block` leaves it.
inline std::string exe_with(const SampleExe& sample, const ConfigBlock& block) {
  return with_block(sample, block_bytes(block));
}

// The sample Ko.exe whose command table begins with `records`.
inline std::string exe_with_table(const SampleExe& sample, std::string_view records,
                                  const ConfigBlock& base = default_config_block()) {
  ConfigBlock block = base;
  std::memcpy(block.command_table, records.data(), records.size());
  return exe_with(sample, block);
}

}  // namespace kotune::test
