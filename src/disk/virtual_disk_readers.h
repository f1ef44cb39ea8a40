// The readers of the disks that grow as they fill, one per kind: each maps
// the disk's bytes to their places in the file from the kind's own tables,
// checking each before trusting it. find_virtual_disk (virtual_disks.h)
// tells the kind and checks what they give.
#pragma once

#include <cstdint>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_map.h"
#include "disk/image_reader.h"

namespace kotune {

// Bytes of the file that the kind's own structures take.
struct FileSpan {
  std::uint64_t at = 0;
  std::uint64_t size = 0;
  std::string what;  // "the block allocation table", "block 3"
};

struct VirtualDisk {
  DiskMap map;
  std::vector<FileSpan> tables;  // headers and tables: no data may lie there
  std::vector<FileSpan> data;    // the data's runs as the tables name them
  std::string warning;           // what is wrong but keeps nothing from being read
};

// Each: false, with `error` saying why, for one that cannot be used.
bool map_dynamic_vhd(const ImageReader& file, const std::vector<std::uint8_t>& footer, VirtualDisk& out,
                     std::string& error);
bool map_vdi(const ImageReader& file, VirtualDisk& out, std::string& error);
bool map_qcow2(const ImageReader& file, VirtualDisk& out, std::string& error);
bool map_vmdk_sparse(const ImageReader& file, VirtualDisk& out, std::string& error);
bool map_vhdx(const ImageReader& file, VirtualDisk& out, std::string& error);

// Every run of data in the file, none reaching past its end, into the
// tables, or into another run: a write into one would change another.
// False, with `error` naming them, otherwise.
bool check_spans(const VirtualDisk& disk, std::uint64_t file_size, std::string& error);

// Helpers the readers share.
// Whether `size` bytes at `at` lie in a file of `file_size` bytes.
inline bool within(std::uint64_t at, std::uint64_t size, std::uint64_t file_size) {
  return at <= file_size && size <= file_size - at;
}
inline bool power_of_two(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }
// Reads `size` bytes at `at` of the file, named `what` in the error.
bool read_table(const ImageReader& file, std::uint64_t at, std::uint64_t size, const std::string& what,
                std::vector<std::uint8_t>& out, std::string& error);
// The parts of a disk of `size` bytes that the tables do not reach.
inline std::uint64_t clipped(std::uint64_t at, std::uint64_t length, std::uint64_t size) {
  return at >= size ? 0 : std::min(length, size - at);
}

}  // namespace kotune
