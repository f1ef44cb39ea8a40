// The configuration block that Ko.exe carries behind its signature: settings
// first, then the table of registered commands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotune {

inline constexpr std::size_t kBlockSize = 3236;
inline constexpr std::size_t kCommandTableSize = 3000;
inline constexpr std::size_t kEditorSize = 32;

// Field by field as it lies in Ko.exe; every multi-byte number is little-endian.
struct ConfigBlock {
  std::uint8_t notchar[1];
  std::uint8_t options[4];  // bit 0: SELECT
  std::uint8_t reserved5[1];
  std::uint8_t colflame[6];  // each 6-byte field uses its first byte only
  std::uint8_t colitem[6];
  std::uint8_t colfname[6];
  std::uint8_t coltitle[6];
  std::uint8_t posfname[6];
  std::uint8_t poswinx[6];
  std::uint8_t poswiny[6];
  std::uint8_t reserved48[6];
  std::uint8_t reserved54[6];
  std::uint8_t fixed_text[144];
  std::uint8_t editor[kEditorSize];
  std::uint8_t command_table[kCommandTableSize];
};
static_assert(sizeof(ConfigBlock) == kBlockSize);

// The built-in defaults every run starts from.
ConfigBlock default_config_block();

}  // namespace kotune
