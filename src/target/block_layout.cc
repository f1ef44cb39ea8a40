#include "target/block_layout.h"

namespace kotune {

std::uint8_t* put_field(std::uint8_t* destination, const std::uint8_t* source, std::int16_t count) {
  for (std::int16_t i = 0; i < count; ++i) *destination++ = source[i];
  return destination;
}

void copy_config_block(std::uint8_t* destination, const ConfigBlock& block) {
  auto put = [&destination](const auto& field) {
    destination = put_field(destination, field, static_cast<std::int16_t>(sizeof field));
  };
  put(block.notchar);
  put(block.options);
  put(block.reserved5);
  put(block.colflame);
  put(block.colitem);
  put(block.colfname);
  put(block.coltitle);
  put(block.posfname);
  put(block.poswinx);
  put(block.poswiny);
  put(block.reserved48);
  put(block.reserved54);
  put(block.fixed_text);
  put(block.editor);
  put(block.command_table);
}

}  // namespace kotune
