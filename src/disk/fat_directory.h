// The entries of a FAT directory: the 8.3 name as DOS shows it, the long
// name that VFAT keeps in the entries before it, and where the entry stands.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "disk/layouts.h"

namespace kotune {

struct FatEntry {
  std::string short_name;  // "KO.EXE", a first byte stored as 0x05 given back as 0xE5
  std::string long_name;   // in code page 932; empty without one, or where one of its characters has no code there
  std::uint8_t attributes = 0;
  std::uint32_t first_cluster = 0;
  std::uint32_t size = 0;
  std::uint64_t position = 0;  // of its 32 bytes, from the volume's start
  // Its times as the directory held them when read.
  std::uint16_t write_time = 0;
  std::uint16_t write_date = 0;
  std::uint16_t access_date = 0;

  bool directory() const { return (attributes & msdos_dir_entry::kAttrDir) != 0; }
};

// The entries of a directory of `bytes`, up to its end mark; the volume's
// label and deleted entries left out. `position_of` gives the place of the
// entry at a byte offset of `bytes`; `fat32` whether the first cluster has
// a high word. Entries whose names no path can give are left out too, unless
// `unnameable` (their clusters are theirs all the same).
std::vector<FatEntry> read_directory(std::span<const std::uint8_t> bytes,
                                     const std::function<std::uint64_t(std::size_t)>& position_of, bool fat32,
                                     bool unnameable = false);

}  // namespace kotune
