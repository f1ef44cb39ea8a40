// The structures of the virtual machines' disks that grow as they fill,
// field by field, as their owners' specifications name them: the dynamic
// VHD's header, VirtualBox's VDI header, QEMU's qcow2 header and VMware's
// sparse extent header. Readers and the tests' builders go through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk/layouts.h"

namespace kotune {

// A dynamic or differencing VHD's header, where its footer's data offset
// points: the block allocation table and, for a differencing one, its parent.
// Big-endian.
namespace vhd_dynamic_header {
inline constexpr std::size_t kBytes = 1024;
inline constexpr DiskField kCookie{0, 8, true};
inline constexpr std::string_view kCookieText = "cxsparse";
inline constexpr DiskField kDataOffset{8, 8, true};
inline constexpr DiskField kTableOffset{16, 8, true};
inline constexpr DiskField kHeaderVersion{24, 4, true};
inline constexpr DiskField kMaxTableEntries{28, 4, true};
inline constexpr DiskField kBlockSize{32, 4, true};
inline constexpr DiskField kChecksum{36, 4, true};
inline constexpr DiskField kParentUniqueId{40, 16, true};
// A block allocation table's entry: the sector of its block, or none.
inline constexpr std::uint32_t kUnused = 0xFFFFFFFF;
inline constexpr std::size_t kEntryBytes = 4;
}  // namespace vhd_dynamic_header

// VirtualBox's VDI header (version 1.1), behind 64 bytes of text.
// Little-endian.
namespace vdi_header {
inline constexpr std::size_t kBytes = 0x1C8;  // to the end of the parent's modification UUID
inline constexpr DiskField kSignature{0x40, 4};
inline constexpr std::uint32_t kSignatureValue = 0xBEDA107F;
inline constexpr DiskField kVersion{0x44, 4};
inline constexpr std::uint32_t kVersion11 = 0x00010001;
inline constexpr DiskField kHeaderSize{0x48, 4};
inline constexpr DiskField kImageType{0x4C, 4};
inline constexpr DiskField kFlags{0x50, 4};
inline constexpr DiskField kBlockMapOffset{0x154, 4};
inline constexpr DiskField kDataOffset{0x158, 4};
inline constexpr DiskField kSectorSize{0x168, 4};
inline constexpr DiskField kDiskSize{0x170, 8};
inline constexpr DiskField kBlockSize{0x178, 4};
inline constexpr DiskField kBlockExtra{0x17C, 4};
inline constexpr DiskField kBlocks{0x180, 4};
inline constexpr DiskField kBlocksAllocated{0x184, 4};
inline constexpr DiskField kParentUuid{0x1A8, 16};  // "uuid link": the parent's
// kImageType's values.
inline constexpr std::uint32_t kNormal = 1;  // grows as it fills
inline constexpr std::uint32_t kFixed = 2;
inline constexpr std::uint32_t kUndo = 3;
inline constexpr std::uint32_t kDiff = 4;
// A block map's entry: the block's number in the file, or none.
inline constexpr std::uint32_t kUnallocated = 0xFFFFFFFF;
inline constexpr std::uint32_t kZero = 0xFFFFFFFE;  // discarded: reads as zeros
inline constexpr std::size_t kEntryBytes = 4;
}  // namespace vdi_header

// QEMU's qcow2 header, versions 2 and 3. Big-endian.
namespace qcow2_header {
inline constexpr std::size_t kBytesV2 = 72;
inline constexpr std::size_t kBytesV3 = 104;
inline constexpr DiskField kMagic{0, 4, true};
inline constexpr std::uint32_t kMagicValue = 0x514649FB;  // "QFI\xfb"
inline constexpr DiskField kVersion{4, 4, true};
inline constexpr DiskField kBackingFileOffset{8, 8, true};
inline constexpr DiskField kBackingFileSize{16, 4, true};
inline constexpr DiskField kClusterBits{20, 4, true};
inline constexpr DiskField kSize{24, 8, true};
inline constexpr DiskField kCryptMethod{32, 4, true};
inline constexpr DiskField kL1Size{36, 4, true};
inline constexpr DiskField kL1TableOffset{40, 8, true};
inline constexpr DiskField kRefcountTableOffset{48, 8, true};
inline constexpr DiskField kRefcountTableClusters{56, 4, true};
inline constexpr DiskField kSnapshots{60, 4, true};
inline constexpr DiskField kSnapshotsOffset{64, 8, true};
inline constexpr DiskField kIncompatibleFeatures{72, 8, true};
inline constexpr DiskField kCompatibleFeatures{80, 8, true};
inline constexpr DiskField kAutoclearFeatures{88, 8, true};
inline constexpr DiskField kRefcountOrder{96, 4, true};
inline constexpr DiskField kHeaderLength{100, 4, true};
// kIncompatibleFeatures' bits.
inline constexpr std::uint64_t kDirty = 1u << 0;
inline constexpr std::uint64_t kCorrupt = 1u << 1;
inline constexpr std::uint64_t kExternalData = 1u << 2;
inline constexpr std::uint64_t kCompressionType = 1u << 3;
inline constexpr std::uint64_t kExtendedL2 = 1u << 4;
// kAutoclearFeatures' bit of a raw external data file.
inline constexpr std::uint64_t kRawExternalData = 1u << 1;
// The bits of an L1 or L2 table's entry.
inline constexpr std::uint64_t kOffsetMask = 0x00FFFFFFFFFFFE00;
inline constexpr std::uint64_t kCompressed = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kAllZeros = 1;  // an L2 entry's, from version 3
inline constexpr std::size_t kEntryBytes = 8;
}  // namespace qcow2_header

// VMware's sparse extent header (a "monolithicSparse" disk's first sector).
// Little-endian; sizes and offsets in sectors of 512 bytes.
namespace vmdk_sparse_header {
inline constexpr std::size_t kBytes = 512;
inline constexpr DiskField kMagic{0, 4};
inline constexpr std::uint32_t kMagicValue = 0x564D444B;  // "KDMV"
inline constexpr DiskField kVersion{4, 4};
inline constexpr DiskField kFlags{8, 4};
inline constexpr DiskField kCapacity{12, 8};
inline constexpr DiskField kGrainSize{20, 8};
inline constexpr DiskField kDescriptorOffset{28, 8};
inline constexpr DiskField kDescriptorSize{36, 8};
inline constexpr DiskField kGtesPerGt{44, 4};
inline constexpr DiskField kRgdOffset{48, 8};
inline constexpr DiskField kGdOffset{56, 8};
inline constexpr DiskField kOverhead{64, 8};
inline constexpr DiskField kUncleanShutdown{72, 1};
inline constexpr DiskField kCompressAlgorithm{77, 2};
// kFlags' bits.
inline constexpr std::uint32_t kCompressedGrains = 1u << 16;
inline constexpr std::uint32_t kMarkers = 1u << 17;
// A grain directory's or table's entry: a sector, 0 for none, 1 for zeros.
inline constexpr std::size_t kEntryBytes = 4;
inline constexpr std::uint64_t kSector = 512;
}  // namespace vmdk_sparse_header

}  // namespace kotune
