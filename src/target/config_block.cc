#include "target/config_block.h"

#include <cstring>

namespace kotune {

ConfigBlock default_config_block() {
  ConfigBlock block;
  std::memset(&block, 0, sizeof block);
  block.notchar[0] = '~';
  block.colflame[0] = 5;
  block.colitem[0] = 6;
  block.colfname[0] = 6;
  block.coltitle[0] = 2;
  block.posfname[0] = 2;
  std::memcpy(block.fixed_text, "Vz.COM", 6);
  return block;
}

}  // namespace kotune
