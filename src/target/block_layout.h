// The configuration block laid out field by field, as the bytes Ko.exe holds.
#pragma once

#include <cstdint>

#include "target/config_block.h"

namespace kotune {

// Copies `count` bytes in increasing order and returns the destination moved
// on by `count`; a count of 0 or less copies nothing.
std::uint8_t* put_field(std::uint8_t* destination, const std::uint8_t* source, std::int16_t count);

// Writes the block field by field at `destination`, which must hold kBlockSize bytes.
void copy_config_block(std::uint8_t* destination, const ConfigBlock& block);

}  // namespace kotune
