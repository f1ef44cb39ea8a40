// The structures of a VHDX, field by field, as the format's own documentation
// names them: the file identifier, the two headers, the two region tables,
// the block allocation table's entries and the metadata table with the items
// read from it. Little-endian; GUIDs as they lie in the file (their first
// three fields little-endian).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk/layouts.h"

namespace kotune {

namespace vhdx {

using Guid = std::array<std::uint8_t, 16>;

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = kKiB * kKiB;

// The file type identifier, the file's first 64 KiB.
namespace file_identifier {
inline constexpr DiskField kSignature{0, 8};
inline constexpr std::string_view kSignatureText = "vhdxfile";
}  // namespace file_identifier

// Each header: 4 KiB at 64 KiB and at 128 KiB; the one with the higher
// sequence number, of those whose checksum holds, is current.
namespace header {
inline constexpr std::uint64_t kAt[2] = {64 * kKiB, 128 * kKiB};
inline constexpr std::size_t kBytes = 4096;
inline constexpr DiskField kSignature{0, 4};
inline constexpr std::string_view kSignatureText = "head";
inline constexpr DiskField kChecksum{4, 4};  // CRC-32C of the 4 KiB, this field zero
inline constexpr DiskField kSequenceNumber{8, 8};
inline constexpr DiskField kFileWriteGuid{16, 16};
inline constexpr DiskField kDataWriteGuid{32, 16};
inline constexpr DiskField kLogGuid{48, 16};  // not zero: the log holds entries to replay
inline constexpr DiskField kLogVersion{64, 2};
inline constexpr DiskField kVersion{66, 2};
inline constexpr std::uint64_t kVersionValue = 1;
inline constexpr DiskField kLogLength{68, 4};
inline constexpr DiskField kLogOffset{72, 8};
}  // namespace header

// Each region table: 64 KiB at 192 KiB and at 256 KiB.
namespace region_table {
inline constexpr std::uint64_t kAt[2] = {192 * kKiB, 256 * kKiB};
inline constexpr std::size_t kBytes = 64 * kKiB;
inline constexpr DiskField kSignature{0, 4};
inline constexpr std::string_view kSignatureText = "regi";
inline constexpr DiskField kChecksum{4, 4};  // CRC-32C of the 64 KiB, this field zero
inline constexpr DiskField kEntryCount{8, 4};
inline constexpr std::uint64_t kMaxEntries = 2047;
inline constexpr std::size_t kEntriesAt = 16;
inline constexpr std::size_t kEntryBytes = 32;
// An entry's fields.
inline constexpr DiskField kGuid{0, 16};
inline constexpr DiskField kFileOffset{16, 8};
inline constexpr DiskField kLength{24, 4};
inline constexpr DiskField kRequired{28, 4};  // bit 0
inline constexpr Guid kBat = {0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42,
                              0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
inline constexpr Guid kMetadata = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B,
                                   0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
}  // namespace region_table

// The block allocation table: 8-byte entries, a sector bitmap block's after
// each chunk of payload blocks' (see kChunkSectors).
namespace bat {
inline constexpr std::size_t kEntryBytes = 8;
inline constexpr std::uint64_t kStateMask = 7;  // bits 0 to 2
inline constexpr unsigned kFileOffsetShift = 20;  // bits 20 to 63: the block's place, in MiB
// A payload block's states.
inline constexpr std::uint64_t kNotPresent = 0;
inline constexpr std::uint64_t kUndefined = 1;
inline constexpr std::uint64_t kZero = 2;
inline constexpr std::uint64_t kUnmapped = 3;
inline constexpr std::uint64_t kFullyPresent = 6;
inline constexpr std::uint64_t kPartiallyPresent = 7;
// A sector bitmap block's states.
inline constexpr std::uint64_t kBitmapPresent = 6;
// A chunk covers 2^23 sectors: its bitmap block, 1 MiB, has a bit for each.
inline constexpr std::uint64_t kChunkSectors = std::uint64_t{1} << 23;
inline constexpr std::uint64_t kBitmapBlockBytes = kMiB;
}  // namespace bat

// The metadata region: a table of items, then the items.
namespace metadata {
inline constexpr std::size_t kTableBytes = 64 * kKiB;
inline constexpr DiskField kSignature{0, 8};
inline constexpr std::string_view kSignatureText = "metadata";
inline constexpr DiskField kEntryCount{10, 2};
inline constexpr std::uint64_t kMaxEntries = 2047;
inline constexpr std::size_t kEntriesAt = 32;
inline constexpr std::size_t kEntryBytes = 32;
// An entry's fields.
inline constexpr DiskField kItemId{0, 16};
inline constexpr DiskField kOffset{16, 4};  // from the region's start
inline constexpr DiskField kLength{20, 4};
inline constexpr DiskField kFlags{24, 4};
inline constexpr std::uint32_t kIsRequired = 1u << 2;
// The items read.
inline constexpr Guid kFileParameters = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D,
                                         0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
inline constexpr DiskField kBlockSize{0, 4};
inline constexpr DiskField kParameterFlags{4, 4};
inline constexpr std::uint32_t kLeaveBlocksAllocated = 1u << 0;
inline constexpr std::uint32_t kHasParent = 1u << 1;
inline constexpr Guid kVirtualDiskSize = {0x24, 0x42, 0xA5, 0x2F, 0x1B, 0xCD, 0x76, 0x48,
                                          0xB2, 0x11, 0x5D, 0xBE, 0xD8, 0x3B, 0xF4, 0xB8};
inline constexpr Guid kLogicalSectorSize = {0x1D, 0xBF, 0x41, 0x81, 0x6F, 0xA9, 0x09, 0x47,
                                            0xBA, 0x47, 0xF2, 0x33, 0xA8, 0xFA, 0xAB, 0x5F};
inline constexpr Guid kParentLocator = {0x2D, 0x5F, 0xD3, 0xA8, 0x0B, 0xB3, 0x4D, 0x45,
                                        0xAB, 0xF7, 0xD3, 0xD8, 0x48, 0x34, 0xAB, 0x0C};
// Known, and not needed to read the disk.
inline constexpr Guid kPhysicalSectorSize = {0xC7, 0x48, 0xA3, 0xCD, 0x5D, 0x44, 0x71, 0x44,
                                             0x9C, 0xC9, 0xE9, 0x88, 0x52, 0x51, 0xC5, 0x56};
inline constexpr Guid kVirtualDiskId = {0xAB, 0x12, 0xCA, 0xBE, 0xE6, 0xB2, 0x23, 0x45,
                                        0x93, 0xEF, 0xC3, 0x09, 0xE0, 0x00, 0xC7, 0x46};
inline constexpr std::uint64_t kMinBlock = kMiB;
inline constexpr std::uint64_t kMaxBlock = 256 * kMiB;
inline constexpr std::uint64_t kMaxDiskSize = std::uint64_t{64} << 40;  // 64 TiB
}  // namespace metadata

}  // namespace vhdx

}  // namespace kotune
