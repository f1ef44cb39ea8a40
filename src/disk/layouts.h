// The structures that disk images hold, field by field, named as the Linux
// kernel (msdos_fs.h, msdos_partition.h) and dosfstools name them: the FAT
// boot sector and its FAT12/16 and FAT32 extensions, the directory entry and
// the long-name entry, the MBR and its partition entries, the PC-98 table,
// and the emulators' HDI, FDI and NHD headers and VHD footer (the floppy
// images' are in floppy_layouts.h). Readers and the tests' builders go
// through these; no offset stands bare elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_order.h"

namespace kotune {

// A field: its offset from the structure's start and its width in bytes.
// Numbers are little-endian, as DOS and the PC-98 headers keep them, except
// in a VHD's footer.
struct DiskField {
  std::size_t at;
  std::size_t size;
  bool big_endian = false;

  constexpr std::size_t end() const { return at + size; }
};

// The number in `field` of the structure at `p` (1, 2, 4 or 8 bytes wide).
template <Byte B>
constexpr std::uint64_t get_field(const B* p, DiskField field) {
  const B* at = p + field.at;
  switch (field.size) {
    case 1: return byte_at(at, 0);
    case 2: return field.big_endian ? (byte_at(at, 0) << 8 | byte_at(at, 1)) : le16(at);
    case 4: return field.big_endian ? be32(at) : le32(at);
    default: return field.big_endian ? be64(at) : std::uint64_t{le32(at + 4)} << 32 | le32(at);
  }
}

// Writes `value` into `field`, cut to its width.
template <Byte B>
constexpr void set_field(B* p, DiskField field, std::uint64_t value) {
  B* at = p + field.at;
  for (std::size_t i = 0; i < field.size; ++i) {
    std::size_t shift = 8 * (field.big_endian ? field.size - 1 - i : i);
    at[i] = static_cast<B>(shift < 64 ? (value >> shift) & 0xFF : 0);
  }
}

// The text of a field of bytes (a name, a label, a signature).
template <Byte B>
std::string_view field_text(const B* p, DiskField field) {
  return {reinterpret_cast<const char*>(p + field.at), field.size};
}

// struct fat_boot_sector: the BIOS parameter block that every FAT volume's
// first sector begins with.
namespace fat_boot_sector {
inline constexpr DiskField kIgnored{0, 3};  // the jump to the boot code
inline constexpr DiskField kSystemId{3, 8};
inline constexpr DiskField kSectorSize{11, 2};
inline constexpr DiskField kSecPerClus{13, 1};
inline constexpr DiskField kReserved{14, 2};
inline constexpr DiskField kFats{16, 1};
inline constexpr DiskField kDirEntries{17, 2};
inline constexpr DiskField kSectors{19, 2};  // 0: see kTotalSect
inline constexpr DiskField kMedia{21, 1};
inline constexpr DiskField kFatLength{22, 2};  // 0 on FAT32: see fat32::kLength
inline constexpr DiskField kSecsTrack{24, 2};
inline constexpr DiskField kHeads{26, 2};
inline constexpr DiskField kHidden{28, 4};
inline constexpr DiskField kTotalSect{32, 4};
// The jump's first byte: short (EB xx 90) or near (E9 xx xx).
inline constexpr std::uint8_t kShortJump = 0xEB;
inline constexpr std::uint8_t kNearJump = 0xE9;
// An extension's signature that says its volume id, label and type follow.
inline constexpr std::uint8_t kExtendedSignature = 0x29;

// FAT12 and FAT16's extension.
namespace fat16 {
inline constexpr DiskField kDriveNumber{36, 1};
inline constexpr DiskField kState{37, 1};
inline constexpr DiskField kSignature{38, 1};
inline constexpr DiskField kVolId{39, 4};
inline constexpr DiskField kVolLabel{43, 11};
inline constexpr DiskField kFsType{54, 8};
}  // namespace fat16

// FAT32's extension.
namespace fat32 {
inline constexpr DiskField kLength{36, 4};  // sectors per FAT
inline constexpr DiskField kFlags{40, 2};
inline constexpr DiskField kVersion{42, 2};
inline constexpr DiskField kRootCluster{44, 4};
inline constexpr DiskField kInfoSector{48, 2};
inline constexpr DiskField kBackupBoot{50, 2};
inline constexpr DiskField kDriveNumber{64, 1};
inline constexpr DiskField kState{65, 1};
inline constexpr DiskField kSignature{66, 1};
inline constexpr DiskField kVolId{67, 4};
inline constexpr DiskField kVolLabel{71, 11};
inline constexpr DiskField kFsType{82, 8};
// kFlags: the FATs are not mirrored, and the low bits number the one in use.
inline constexpr std::uint32_t kNoMirroring = 0x80;
inline constexpr std::uint32_t kActiveFatMask = 0x0F;
}  // namespace fat32

// Bytes that hold each layout's fields.
inline constexpr std::size_t kFat16Bytes = fat16::kFsType.end();
inline constexpr std::size_t kFat32Bytes = fat32::kFsType.end();
}  // namespace fat_boot_sector

// struct fat_boot_fsinfo, in the sector that fat32::kInfoSector names.
namespace fat_boot_fsinfo {
inline constexpr DiskField kFreeClusters{488, 4};
inline constexpr DiskField kNextCluster{492, 4};  // 0xFFFFFFFF: unknown
}  // namespace fat_boot_fsinfo

// The 55 AA mark that ends a boot sector, an MBR and an EBR.
namespace boot_mark {
inline constexpr DiskField kSignature{510, 2};
inline constexpr std::uint32_t kValue = 0xAA55;
inline constexpr std::size_t kSectorBytes = 512;
}  // namespace boot_mark

// struct msdos_dir_entry: a directory's 32-byte entry.
namespace msdos_dir_entry {
inline constexpr std::size_t kBytes = 32;
inline constexpr DiskField kName{0, 11};  // 8 and 3, padded with spaces
inline constexpr DiskField kAttr{11, 1};
inline constexpr DiskField kLcase{12, 1};
inline constexpr DiskField kCtimeCs{13, 1};
inline constexpr DiskField kCtime{14, 2};
inline constexpr DiskField kCdate{16, 2};
inline constexpr DiskField kAdate{18, 2};
inline constexpr DiskField kStarthi{20, 2};  // FAT32's high word of the first cluster
inline constexpr DiskField kTime{22, 2};
inline constexpr DiskField kDate{24, 2};
inline constexpr DiskField kStart{26, 2};
inline constexpr DiskField kSize{28, 4};
// kAttr's bits.
inline constexpr std::uint8_t kAttrRo = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSys = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDir = 0x10;
inline constexpr std::uint8_t kAttrArch = 0x20;
inline constexpr std::uint8_t kAttrLongName = 0x0F;  // an msdos_dir_slot
// The name's first byte: the directory's end, a deleted entry, and what a
// name that begins with 0xE5 keeps instead.
inline constexpr std::uint8_t kEndOfDirectory = 0x00;
inline constexpr std::uint8_t kDeleted = 0xE5;
inline constexpr std::uint8_t kStandsForE5 = 0x05;
}  // namespace msdos_dir_entry

// struct msdos_dir_slot: a piece of a long name, 13 UTF-16 characters, in the
// entries before its short entry, the last piece first.
namespace msdos_dir_slot {
inline constexpr std::size_t kBytes = 32;
inline constexpr DiskField kId{0, 1};  // its number from 1, with kLastSlot on the first stored
inline constexpr DiskField kName0_4{1, 10};
inline constexpr DiskField kAttr{11, 1};  // msdos_dir_entry::kAttrLongName
inline constexpr DiskField kReserved{12, 1};
inline constexpr DiskField kAliasChecksum{13, 1};
inline constexpr DiskField kName5_10{14, 12};
inline constexpr DiskField kStart{26, 2};
inline constexpr DiskField kName11_12{28, 4};
inline constexpr std::uint8_t kLastSlot = 0x40;
inline constexpr std::uint8_t kIdMask = 0x3F;
inline constexpr std::size_t kChars = 13;
// Where the slot's character `i` (0 to 12) stands.
constexpr std::size_t char_at(std::size_t i) {
  return i < 5 ? kName0_4.at + 2 * i : i < 11 ? kName5_10.at + 2 * (i - 5) : kName11_12.at + 2 * (i - 11);
}
}  // namespace msdos_dir_slot

// The MBR's (and an EBR's) table: four struct msdos_partition entries.
namespace msdos_partition {
inline constexpr std::size_t kTableAt = 446;
inline constexpr std::size_t kEntries = 4;
inline constexpr std::size_t kBytes = 16;
inline constexpr DiskField kBootInd{0, 1};  // 0x80: active
inline constexpr DiskField kHead{1, 1};
inline constexpr DiskField kSector{2, 1};
inline constexpr DiskField kCyl{3, 1};
inline constexpr DiskField kSysInd{4, 1};  // the partition's type
inline constexpr DiskField kEndHead{5, 1};
inline constexpr DiskField kEndSector{6, 1};
inline constexpr DiskField kEndCyl{7, 1};
inline constexpr DiskField kStartSect{8, 4};
inline constexpr DiskField kNrSects{12, 4};
inline constexpr std::uint8_t kActive = 0x80;
// Where entry `i` (from 0) stands in its sector.
constexpr std::size_t entry_at(std::size_t i) { return kTableAt + kBytes * i; }
}  // namespace msdos_partition

// The PC-98 table: 16 struct pc98_partition entries in the disk's second
// sector, addressed by cylinder, head and sector from 0. The first sector
// carries "IPL1" behind its jump.
namespace pc98_partition {
inline constexpr std::size_t kEntries = 16;
inline constexpr std::size_t kBytes = 32;
inline constexpr DiskField kMid{0, 1};  // 0: no partition
inline constexpr DiskField kSid{1, 1};
inline constexpr DiskField kIplSect{4, 1};
inline constexpr DiskField kIplHead{5, 1};
inline constexpr DiskField kIplCyl{6, 2};
inline constexpr DiskField kSector{8, 1};
inline constexpr DiskField kHead{9, 1};
inline constexpr DiskField kCyl{10, 2};
inline constexpr DiskField kEndSector{12, 1};
inline constexpr DiskField kEndHead{13, 1};
inline constexpr DiskField kEndCyl{14, 2};
inline constexpr DiskField kName{16, 16};
inline constexpr DiskField kIplMark{4, 4};  // of the disk's first sector
inline constexpr std::string_view kIplMarkText = "IPL1";
}  // namespace pc98_partition

// Anex86's header, the same for HDI (a hard disk) and FDI (a floppy).
namespace hdi_header {
inline constexpr std::size_t kBytes = 32;
inline constexpr DiskField kDummy{0, 4};  // 0
inline constexpr DiskField kType{4, 4};
inline constexpr DiskField kHeaderSize{8, 4};
inline constexpr DiskField kDataSize{12, 4};
inline constexpr DiskField kSectorSize{16, 4};
inline constexpr DiskField kSectors{20, 4};  // a track's
inline constexpr DiskField kSurfaces{24, 4};
inline constexpr DiskField kCylinders{28, 4};
}  // namespace hdi_header

// T98-Next's header.
namespace nhd_header {
inline constexpr std::size_t kBytes = 512;
inline constexpr DiskField kSignature{0, 16};
inline constexpr std::string_view kSignatureText{"T98HDDIMAGE.R0\0", 15};
inline constexpr DiskField kComment{16, 256};
inline constexpr DiskField kHeaderSize{0x110, 4};
inline constexpr DiskField kCylinders{0x114, 4};
inline constexpr DiskField kSurfaces{0x118, 2};
inline constexpr DiskField kSectors{0x11A, 2};
inline constexpr DiskField kSectorSize{0x11C, 2};
}  // namespace nhd_header

// A VHD's footer, big-endian, in the last 512 bytes of a fixed VHD (and the
// first of a dynamic one).
namespace vhd_footer {
inline constexpr std::size_t kBytes = 512;
inline constexpr DiskField kCookie{0, 8, true};
inline constexpr std::string_view kCookieText = "conectix";
inline constexpr DiskField kFeatures{8, 4, true};
inline constexpr DiskField kVersion{12, 4, true};
inline constexpr DiskField kDataOffset{16, 8, true};
inline constexpr DiskField kTimestamp{24, 4, true};
inline constexpr DiskField kCreatorApp{28, 4, true};
inline constexpr DiskField kCreatorVersion{32, 4, true};
inline constexpr DiskField kCreatorOs{36, 4, true};
inline constexpr DiskField kOriginalSize{40, 8, true};
inline constexpr DiskField kCurrentSize{48, 8, true};
inline constexpr DiskField kDiskGeometry{56, 4, true};
inline constexpr DiskField kDiskType{60, 4, true};
inline constexpr DiskField kChecksum{64, 4, true};
inline constexpr DiskField kUniqueId{68, 16, true};
inline constexpr DiskField kSavedState{84, 1, true};
// kDiskType's values.
inline constexpr std::uint32_t kFixed = 2;
inline constexpr std::uint32_t kDynamic = 3;
inline constexpr std::uint32_t kDifferencing = 4;
}  // namespace vhd_footer

}  // namespace kotune
