// FAT volumes for the tests, made and looked into by dosfstools and mtools:
// what the volume holds is known from them, not from the program's reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {

struct FatKind {
  const char* name;
  int fat_type;
  int sector_bytes;
  int cluster_sectors;
  int kib;  // the image's size
};

// The layout as fsck.fat -v reports it.
struct FatLayout {
  std::uint64_t sector_bytes = 0;
  std::uint64_t cluster_bytes = 0;
  std::uint64_t fat_offset = 0;
  std::uint64_t root_offset = 0;  // FAT12/16 only
  std::uint64_t data_offset = 0;
  std::uint32_t clusters = 0;
  int fat_bits = 0;
  std::uint64_t fat_bytes = 0;  // one FAT's

  std::uint64_t cluster_offset(std::uint32_t cluster) const { return data_offset + (cluster - 2) * cluster_bytes; }
};

// The tools the volumes need (for missing_tools).
inline const std::vector<Tool>& fat_tools() {
  static const std::vector<Tool> tools = {{{"mkfs.fat"}, "dosfstools"}, {{"fsck.fat"}, "dosfstools"},
                                          {{"mcopy"}, "mtools"},        {{"mmd"}, "mtools"},
                                          {{"mdel"}, "mtools"},         {{"mshowfat"}, "mtools"},
                                          {{"mdir"}, "mtools"}};
  return tools;
}

// Makes the image, failing the test with the tool's words when it cannot.
inline bool make_fat_image(const std::string& image, const FatKind& kind, std::string& why) {
  ToolRun made =
      run_tool({"mkfs.fat", "-C", "-F", std::to_string(kind.fat_type), "-S", std::to_string(kind.sector_bytes), "-s",
            std::to_string(kind.cluster_sectors), "-n", "KOTUNE", "-i", "12345678", image, std::to_string(kind.kib)});
  why = made.output;
  return made.status == 0;
}

// The number in `line` where `format` (" %llu" and text, then "%n") matches it whole up to its "%n".
inline bool number_in(const std::string& line, const char* format, unsigned long long& n) {
  int end = -1;
  return std::sscanf(line.c_str(), format, &n, &end) == 1 && end >= 0;
}

inline FatLayout fat_layout(const std::string& image) {
  FatLayout layout;
  std::istringstream lines(run_tool({"fsck.fat", "-n", "-v", image}).output);
  for (std::string line; std::getline(lines, line);) {
    unsigned long long n = 0;
    if (number_in(line, " %llu bytes per logical sector%n", n)) layout.sector_bytes = n;
    if (number_in(line, " %llu bytes per cluster%n", n)) layout.cluster_bytes = n;
    if (number_in(line, " First FAT starts at byte %llu%n", n)) layout.fat_offset = n;
    if (number_in(line, " Root directory starts at byte %llu%n", n)) layout.root_offset = n;
    if (number_in(line, " Data area starts at byte %llu%n", n)) layout.data_offset = n;
    if (number_in(line, " %llu data clusters%n", n)) layout.clusters = static_cast<std::uint32_t>(n);
    if (number_in(line, " %llu bytes per FAT%n", n)) layout.fat_bytes = n;
    std::size_t bits = line.find(" bit entries");
    if (line.find("FATs, ") != std::string::npos && bits != std::string::npos && bits >= 2) {
      layout.fat_bits = std::stoi(line.substr(bits - 2, 2));
    }
  }
  return layout;
}

// The clusters of a file as mshowfat lists them: "::/KO.EXE <3> <5-9>".
inline std::vector<std::uint32_t> fat_clusters(const std::string& image, const std::string& path) {
  std::vector<std::uint32_t> clusters;
  std::string text = run_tool({"mshowfat", "-i", image, "::" + path}).output;
  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    unsigned long first = 0;
    unsigned long last = 0;
    int got = std::sscanf(text.c_str() + at, "<%lu-%lu>", &first, &last);
    if (got < 1) continue;
    if (got == 1) last = first;
    for (unsigned long c = first; c <= last; ++c) clusters.push_back(static_cast<std::uint32_t>(c));
  }
  return clusters;
}

// Sets the entry for `cluster` in the FAT numbered `copy` (from 0) of the
// volume's `bytes`.
inline void set_fat_entry(std::string& bytes, const FatLayout& layout, std::uint32_t cluster, std::uint32_t value,
                          int copy = 0) {
  std::size_t fat = static_cast<std::size_t>(layout.fat_offset + static_cast<std::uint64_t>(copy) * layout.fat_bytes);
  switch (layout.fat_bits) {
    case 12: {
      std::size_t at = fat + cluster + cluster / 2;
      unsigned pair = static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
      pair = cluster % 2 ? (pair & 0x000F) | (value & 0xFFF) << 4 : (pair & 0xF000) | (value & 0xFFF);
      bytes[at] = static_cast<char>(pair);
      bytes[at + 1] = static_cast<char>(pair >> 8);
      break;
    }
    case 16:
      for (int i = 0; i < 2; ++i) bytes[fat + 2 * cluster + i] = static_cast<char>(value >> (8 * i));
      break;
    default:
      for (int i = 0; i < 4; ++i) bytes[fat + 4 * cluster + i] = static_cast<char>(value >> (8 * i));
      break;
  }
}

// fsck.fat's verdict, without repairing: empty when the volume is clean.
inline std::string fsck_complaints(const std::string& image) {
  ToolRun checked = run_tool({"fsck.fat", "-n", image});
  return checked.status == 0 ? "" : checked.output;
}

// The file in the volume, as mcopy takes it out.
inline std::string mcopy_out(const TempDir& dir, const std::string& image, const std::string& path) {
  std::string out = dir.file("mcopy.out");
  std::remove(out.c_str());
  ToolRun copied = run_tool({"mcopy", "-n", "-i", image, "::" + path, out});
  if (copied.status != 0) return "mcopy failed: " + copied.output;
  return read_file(out);
}

// The checksum of an 8.3 name that its long name's entries carry.
inline std::uint8_t short_name_checksum(std::string_view name11) {
  std::uint8_t sum = 0;
  for (char c : name11) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
  return sum;
}

// Where the only copy of `bytes` stands in `image`; npos when it is not there once.
inline std::size_t only_place(const std::string& image, std::string_view bytes) {
  std::size_t at = image.find(bytes);
  if (at == std::string::npos || image.find(bytes, at + 1) != std::string::npos) return std::string::npos;
  return at;
}

}  // namespace kotune::test
