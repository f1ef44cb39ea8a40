// make_floppy_seeds RAW SECTORS OUT_DIR: writes the floppy_image fuzz
// target's seeds from a raw floppy of two heads, SECTORS a track of 1024 bytes: each
// format, stored out of order, and each with the damage its reader refuses.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/floppy_writers.h"

using namespace kotune::test;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_floppy_seeds RAW SECTORS OUT_DIR\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  RawFloppy raw;
  raw.bytes.assign(std::istreambuf_iterator<char>(in), {});
  raw.sectors = static_cast<std::uint32_t>(std::stoul(argv[2]));
  raw.sector_size = 1024;
  raw.cylinders = static_cast<std::uint32_t>(raw.bytes.size() / (2 * raw.sectors * raw.sector_size));
  const struct {
    const char* name;
    FloppyFormat format;
  } formats[] = {{"d88", FloppyFormat::d88}, {"nfd_r0", FloppyFormat::nfd_r0}, {"nfd_r1", FloppyFormat::nfd_r1},
                 {"fdd", FloppyFormat::fdd}, {"dcp", FloppyFormat::dcp},       {"dim", FloppyFormat::dim}};
  const struct {
    const char* name;
    Damage damage;
  } damages[] = {{"", Damage::none},           {"_protected", Damage::write_protected}, {"_missing", Damage::missing},
                 {"_twice", Damage::duplicated}, {"_odd", Damage::odd_sized},           {"_status", Damage::error_status}};
  for (const auto& f : formats) {
    for (const auto& d : damages) {
      // DCP and DIM keep no write protection, size or status of their own.
      bool dump = f.format == FloppyFormat::dcp || f.format == FloppyFormat::dim;
      if (dump && d.damage != Damage::none && d.damage != Damage::missing) continue;
      FloppyOptions options{true, d.damage, 3};
      std::ofstream(std::string(argv[3]) + "/" + f.name + d.name, std::ios::binary)
          << write_floppy(f.format, raw, options).bytes;
    }
  }
  return 0;
}
