// The entries of a FAT directory: the 8.3 name as DOS shows it, the long
// name that VFAT keeps in the entries before it, and where the entry stands.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kotune {

inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kSubdirectory = 0x10;

struct FatEntry {
  std::string short_name;  // "KO.EXE", a first byte stored as 0x05 given back as 0xE5
  std::string long_name;   // in code page 932; empty without one, or where one of its characters has no code there
  std::uint8_t attributes = 0;
  std::uint32_t first_cluster = 0;
  std::uint32_t size = 0;
  std::uint64_t position = 0;  // of its 32 bytes, from the volume's start

  bool directory() const { return (attributes & kSubdirectory) != 0; }
};

// The 32 bytes of an entry: the fields the program reads and writes.
inline constexpr std::size_t kEntryBytes = 32;
inline constexpr std::size_t kAccessDateAt = 18;
inline constexpr std::size_t kWriteTimeAt = 22;
inline constexpr std::size_t kWriteDateAt = 24;

// The entries of a directory of `bytes`, up to its end mark; the volume's
// label and deleted entries left out. `position_of` gives the place of the
// entry at a byte offset of `bytes`; `fat32` whether the first cluster has
// a high word. Entries whose names no path can give are left out too, unless
// `unnameable` (their clusters are theirs all the same).
std::vector<FatEntry> read_directory(std::span<const std::uint8_t> bytes,
                                     const std::function<std::uint64_t(std::size_t)>& position_of, bool fat32,
                                     bool unnameable = false);

// Whether `a` and `b` name the same entry as DOS compares names: ASCII
// letters regardless of case, the second byte of a code page 932 character
// as it is.
bool same_dos_name(const std::string& a, const std::string& b);

}  // namespace kotune
