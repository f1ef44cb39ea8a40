// The named layouts: fields read and written in their byte order and no
// byte beside them, and structures whose fields follow one another as the
// kernel's headers lay them out.
#include "disk/layouts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kotune::test {
namespace {

// Each field of a structure starts where the one before it ends.
template <std::size_t N>
constexpr bool contiguous(const std::array<DiskField, N>& fields, std::size_t end) {
  for (std::size_t i = 1; i < N; ++i) {
    // Holes and overlaps both fail: a two-byte field at 14 must be followed by one at exactly 16.
    // The order of the array therefore matters as much as the offsets.
    if (fields[i].at != fields[i - 1].end()) return false;
  }
  // The last field has no successor, so its end is held against the structure's size instead.
  return fields[N - 1].end() == end;
}

namespace de = msdos_dir_entry;
static_assert(contiguous(std::array{de::kName, de::kAttr, de::kLcase, de::kCtimeCs, de::kCtime, de::kCdate, de::kAdate,
                                    de::kStarthi, de::kTime, de::kDate, de::kStart, de::kSize},
                         de::kBytes));
namespace ds = msdos_dir_slot;
static_assert(contiguous(std::array{ds::kId, ds::kName0_4, ds::kAttr, ds::kReserved, ds::kAliasChecksum, ds::kName5_10,
                                    ds::kStart, ds::kName11_12},
                         ds::kBytes));
// A slot's 13 two-byte characters lie in three runs, so one stride cannot reach them all:
// character 4 is at 1 + 2 * 4 = 9, but character 5 starts the second run at 14, and character 11
// the third at 28.
static_assert(ds::char_at(0) == 1 && ds::char_at(4) == 9 && ds::char_at(5) == 14 && ds::char_at(10) == 24 &&
              ds::char_at(11) == 28 && ds::char_at(12) == 30);
namespace fb = fat_boot_sector;
// 62 is the 36 bytes shared by the FAT variants plus the 26 of the FAT12/16 tail.
static_assert(contiguous(std::array{fb::kIgnored, fb::kSystemId, fb::kSectorSize, fb::kSecPerClus, fb::kReserved,
                                    fb::kFats, fb::kDirEntries, fb::kSectors, fb::kMedia, fb::kFatLength,
                                    fb::kSecsTrack, fb::kHeads, fb::kHidden, fb::kTotalSect, fb::fat16::kDriveNumber,
                                    fb::fat16::kState, fb::fat16::kSignature, fb::fat16::kVolId,
                                    fb::fat16::kVolLabel, fb::fat16::kFsType},
                         62));
// FAT32 puts 28 more bytes before the same tail, which moves the drive number from 36 to 64 and
// the end from 62 to 90.
static_assert(fb::kFat32Bytes == 90 && fb::fat32::kDriveNumber.at == 64);
namespace mp = msdos_partition;
static_assert(contiguous(std::array{mp::kBootInd, mp::kHead, mp::kSector, mp::kCyl, mp::kSysInd, mp::kEndHead,
                                    mp::kEndSector, mp::kEndCyl, mp::kStartSect, mp::kNrSects},
                         mp::kBytes));
// The index one past the last entry gives the table's end, where the signature must begin.
static_assert(mp::entry_at(mp::kEntries) == boot_mark::kSignature.at);
namespace hd = hdi_header;
static_assert(contiguous(std::array{hd::kDummy, hd::kType, hd::kHeaderSize, hd::kDataSize, hd::kSectorSize,
                                    hd::kSectors, hd::kSurfaces, hd::kCylinders},
                         hd::kBytes));
static_assert(pc98_partition::kName.end() == pc98_partition::kBytes);

TEST(DiskLayouts, FieldsInTheirByteOrder) {
  // The filler makes a stray write visible: the three fields cover bytes 1 to 7, so bytes 0 and 8
  // to 11 must keep 0xA5.
  std::string bytes(12, '\xA5');
  set_field(bytes.data(), DiskField{1, 2}, 0x1234);
  set_field(bytes.data(), DiskField{3, 4, true}, 0x89ABCDEF);
  set_field(bytes.data(), DiskField{7, 1}, 0x1FF);  // cut to its width
  EXPECT_EQ(bytes, std::string("\xA5\x34\x12\x89\xAB\xCD\xEF\xFF\xA5\xA5\xA5\xA5", 12));
  EXPECT_EQ(get_field(bytes.data(), DiskField{1, 2}), 0x1234u);
  // Reading the stored 34 12 in the other order shows that the flag alone decides it.
  EXPECT_EQ(get_field(bytes.data(), DiskField{1, 2, true}), 0x3412u);
  EXPECT_EQ(get_field(bytes.data(), DiskField{3, 4, true}), 0x89ABCDEFu);
  EXPECT_EQ(get_field(bytes.data(), DiskField{3, 4}), 0xEFCDAB89u);

  std::array<std::uint8_t, 10> wide{};
  // Eight different bytes at an odd offset, so a dropped, swapped or truncated half would show.
  set_field(wide.data(), DiskField{1, 8}, 0x0102030405060708);
  EXPECT_EQ(get_field(wide.data(), DiskField{1, 8}), 0x0102030405060708u);
  EXPECT_EQ(get_field(wide.data(), DiskField{1, 8, true}), 0x0807060504030201u);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[9], 0);
  // Text comes back in stored order, whatever the byte order of numbers.
  EXPECT_EQ(field_text(bytes.data(), DiskField{1, 2}), std::string_view("\x34\x12"));
}

}  // namespace
}  // namespace kotune::test
