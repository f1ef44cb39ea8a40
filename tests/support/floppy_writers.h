// The PC-98 floppy images written from a raw image by their documented
// layouts, with the sectors stored out of order where the format allows, and
// where each of the raw image's sectors went.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kotune::test {

enum class FloppyFormat { d88, nfd_r0, nfd_r1, fdd, dcp, dim };

struct RawFloppy {
  std::uint32_t cylinders = 77, heads = 2, sectors = 8, sector_size = 1024;
  std::string bytes;
};

// What to do to one sector (numbered from 0 in the raw image) or the disk.
enum class Damage { none, write_protected, missing, duplicated, odd_sized, error_status };

struct WrittenFloppy {
  std::string bytes;
  // Where each raw sector's data is in `bytes`; none where only its fill byte is kept.
  std::vector<std::optional<std::uint64_t>> placed;
  std::vector<std::uint8_t> fills;  // for each raw sector, the byte kept when it is not placed
};

struct FloppyOptions {
  bool out_of_order = true;  // tracks and sectors stored in another order than the disk's
  Damage damage = Damage::none;
  std::uint64_t damaged_sector = 0;
  // FDD keeps a sector of one repeated byte as that byte alone; with `like`,
  // the sectors it kept so are kept so again, whatever they now hold.
  const WrittenFloppy* like = nullptr;
};

WrittenFloppy write_floppy(FloppyFormat format, const RawFloppy& raw, const FloppyOptions& options = {});

// The raw image as the placements give it back, the fill bytes where nothing is stored.
std::string raw_view(const WrittenFloppy& written, std::uint32_t sector_size, const std::string& bytes);

// floptool's name for the format, and the file name's ending.
const char* floptool_format(FloppyFormat format);
const char* floppy_extension(FloppyFormat format);

}  // namespace kotune::test
