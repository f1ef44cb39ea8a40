// The emulators' containers around a disk's sectors: Anex86's HDI and FDI
// (a 32-byte header), T98-Next's NHD (a 512-byte header), a fixed VHD (a
// 512-byte footer), or none at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "disk/disk_map.h"
#include "disk/image_reader.h"

namespace kotune {

enum class ContainerKind {
  raw, hdi, fdi, nhd, vhd, vhd_dynamic, vdi, qcow2, vmdk_sparse, vmdk_flat, vhdx,
  d88, nfd_r0, nfd_r1, fdd, dcp, dim  // the PC-98 floppies (see floppy_images.h)
};

std::string_view container_name(ContainerKind kind);

// The disk's cylinder/head/sector layout, where the container gives it.
struct DiskGeometry {
  std::uint32_t heads = 0;
  std::uint32_t sectors = 0;  // a track's
  std::uint32_t sector_size = 0;
};

// Where the disk's sectors lie in the file: `data_size` bytes from
// `data_offset` of what `map` places there. For a container that holds the
// disk in one run the map is the file itself, so that offsets stay the
// file's; for one that holds it in pieces it is the disk's own (from 0).
struct Container {
  ContainerKind kind = ContainerKind::raw;
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
  std::optional<DiskGeometry> geometry;
  // What is wrong with it that does not keep the disk from being read; empty
  // when nothing is.
  std::string warning;
  DiskMap map;
  // Where the file, read as raw, starts as a header would but one that does
  // not add up: what is wrong with it, said when no volume is found.
  std::string header_fault;
};

// Tells the container from the file's first and last bytes (`name`, the
// file's, tells an FDI from an HDI, which share their header). False, with
// `error`, for one that is recognised but cannot be used: a header that
// promises more than the file holds, tables of a growing disk that cannot
// be used (see find_virtual_disk), a PC-98 floppy image whose volume cannot
// be mapped (see find_floppy_image) or that is marked write-protected, or a
// read that fails.
bool find_container(const ImageReader& reader, std::string_view name, Container& out, std::string& error);

}  // namespace kotune
