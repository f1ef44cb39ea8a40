// The PC-98 floppy images' readers on images the tests write from a raw
// one: the volume's sectors mapped to their places by C/H/R, whatever order
// the file keeps them in, and each damage that would make a write unsafe
// refused with its reason.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "disk/floppy_images.h"
#include "disk/floppy_layouts.h"
#include "disk/layouts.h"
#include "support/floppy_writers.h"
#include "support/scratch_files.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

namespace boot = fat_boot_sector;

// A raw floppy whose first sector carries the boot sector's layout and
// whose every sector differs from the others.
RawFloppy raw_floppy(std::uint32_t cylinders, std::uint32_t sectors, std::uint32_t size) {
  // The order is cylinders, heads, sectors a track, bytes a sector, then the bytes, empty until
  // resized below; the head count is fixed at 2 here and in the boot sector's field.
  RawFloppy raw{cylinders, 2, sectors, size, {}};
  // The first factor is widened so that the whole product is computed in 64 bits. 77 cylinders of
  // 8 sectors make 77 * 2 * 8 = 1232 sectors, and 1024 bytes each make 1261568 bytes.
  std::uint64_t total = std::uint64_t{cylinders} * 2 * sectors;
  raw.bytes.resize(static_cast<std::size_t>(total * size));
  // The values run from 1 to 251, so the pattern holds no zero byte. The term i / size * 7 shifts
  // it from one sector to the next: with 1024-byte sectors, byte 0 gets 1 and byte 1024 gets (7 +
  // 1024) % 251 + 1 = 28, so neighbours that change places change the disk's bytes.
  for (std::size_t i = 0; i < raw.bytes.size(); ++i) raw.bytes[i] = static_cast<char>((i / size * 7 + i) % 251 + 1);
  char* b = raw.bytes.data();
  b[0] = static_cast<char>(boot::kShortJump);
  // These fields must be set after the pattern, which would overwrite them. The rest of the first
  // sector keeps the pattern, so a reader can rely on no boot sector field but those written here.
  set_field(b, boot::kSectorSize, size);
  set_field(b, boot::kSecsTrack, sectors);
  set_field(b, boot::kHeads, 2);
  set_field(b, boot::kSectors, total);
  return raw;
}

// What one call of the reader left behind: its verdict, the image it described, and the reason it
// gave. The tests read the image only after they have asserted that the verdict is found.
struct Found {
  FloppyFound found;
  FloppyImage image;
  std::string error;
};

// Puts the bytes in a file and runs the reader on it. The file has the same name at each call, so
// the next image in the same directory replaces the last one; the tests go on with their own copy
// of the bytes.
Found find(const TempDir& dir, const std::string& bytes) {
  std::string path = dir.file("floppy");
  write_file(path, bytes);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Declared before the reader, so it is destroyed after it and the descriptor is held for as long
  // as the reader may use it.
  UniqueFd held(real_file_system(), fd);
  ImageReader reader(real_file_system(), fd, bytes.size());
  Found f;
  f.found = find_floppy_image(reader, f.image, f.error);
  return f;
}

// The disk as the map reads it out of the file.
std::string mapped(const DiskMap& map, const std::string& file) {
  std::string disk;
  // The pieces are appended as they are handed over, so the result equals the raw disk only if the
  // map gives them in the disk's order, without a gap or an overlap.
  map.each_piece(0, map.size(), [&](const DiskRun& part) {
    // A piece with a place in the file is copied from there; one without has no bytes in the file
    // and is made of part.size times its fill byte.
    disk += part.file_at ? file.substr(static_cast<std::size_t>(*part.file_at), static_cast<std::size_t>(part.size))
                         : std::string(static_cast<std::size_t>(part.size), static_cast<char>(part.fill));
  });
  return disk;
}

// Pairs the format that the writer is asked for with the kind that the reader must report for it.
struct Kind {
  const char* name;
  FloppyFormat format;
  FloppyKind kind;
};

const Kind kKinds[] = {
    {"D88", FloppyFormat::d88, FloppyKind::d88},       {"NfdR0", FloppyFormat::nfd_r0, FloppyKind::nfd_r0},
    {"NfdR1", FloppyFormat::nfd_r1, FloppyKind::nfd_r1}, {"Fdd", FloppyFormat::fdd, FloppyKind::fdd},
    {"Dcp", FloppyFormat::dcp, FloppyKind::dcp},       {"Dim", FloppyFormat::dim, FloppyKind::dim},
};

TEST(FloppyImages, EachKindMapsTheVolumesSectorsInTheDisksOrder) {
  TempDir dir;
  for (const Kind& k : kKinds) {
    // Two layouts that differ in each number but the heads: 77 * 2 * 8 sectors of 1024 bytes
    // (1261568 bytes) and 80 * 2 * 18 sectors of 512 bytes (1474560 bytes). A reader with one of
    // them built in fails on the other.
    for (const RawFloppy& raw : {raw_floppy(77, 8, 1024), raw_floppy(80, 18, 512)}) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(raw.sector_size));
      WrittenFloppy written = write_floppy(k.format, raw);
      Found f = find(dir, written.bytes);
      // An assertion, since the checks that follow read the image's fields and map, which mean
      // something only when an image was found.
      ASSERT_EQ(f.found, FloppyFound::found) << f.error;
      EXPECT_EQ(f.image.kind, k.kind);
      EXPECT_FALSE(f.image.write_protected);
      EXPECT_EQ(f.image.geometry.sectors, raw.sectors);
      EXPECT_EQ(f.image.geometry.heads, 2u);
      EXPECT_EQ(f.image.geometry.sector_size, raw.sector_size);
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both disks, more than a
      // megabyte each, when they differ.
      EXPECT_TRUE(mapped(f.image.map, written.bytes) == raw.bytes) << "the map reads another disk";
    }
  }
}

// Write protection is no reason to refuse: the image must still be found, with only its flag set.
// DCP and DIM take no part here.
TEST(FloppyImages, AWriteProtectedDiskIsSaidSo) {
  TempDir dir;
  for (FloppyFormat format : {FloppyFormat::d88, FloppyFormat::nfd_r0, FloppyFormat::nfd_r1, FloppyFormat::fdd}) {
    Found f = find(dir, write_floppy(format, raw_floppy(77, 8, 1024), {true, Damage::write_protected}).bytes);
    ASSERT_EQ(f.found, FloppyFound::found) << f.error;
    EXPECT_TRUE(f.image.write_protected) << floppy_extension(format);
  }
}

// One damage done to one sector of one format, and the whole text that the reader must give for
// it.
struct Refusal {
  const char* name;
  FloppyFormat format;
  // The same damage may be told differently. An odd size of 512 bytes is held against the sector's
  // own N in a D88 (128 << 3 = 1024), but against the boot sector's size in the other formats
  // listed with it.
  Damage damage;
  // Counted from 0 through the disk's order. With 8 sectors a track, 21 is 2 * 8 + 5: track 2,
  // which is C 1, H 0 with two heads, and its sixth sector, R 6, as R counts from 1. For a DCP or
  // DIM the whole of track 2 goes missing, which leaves 153 of the 77 * 2 = 154 tracks.
  std::uint64_t sector;
  const char* error;
};

// Sector 21 of a 1.2 MB floppy is C 1, H 0, R 6.
const Refusal kRefusals[] = {
    {"D88Missing", FloppyFormat::d88, Damage::missing, 21,
     "the D88 image holds no sector C 1, H 0, R 6, which the volume needs"},
    {"D88Duplicated", FloppyFormat::d88, Damage::duplicated, 21,
     "the D88 image holds sector C 1, H 0, R 6 2 times; which of them a drive reads is not certain"},
    {"D88OddSized", FloppyFormat::d88, Damage::odd_sized, 21,
     "sector C 1, H 0, R 6 of the D88 image has 512 bytes of data where its N of 3 gives 1024"},
    {"D88ErrorStatus", FloppyFormat::d88, Damage::error_status, 21,
     "sector C 1, H 0, R 6 of the D88 image has the error status 0xB0"},
    {"D88BootSectorMissing", FloppyFormat::d88, Damage::missing, 0,
     "the D88 image holds no sector C 0, H 0, R 1, which the volume needs"},
    {"NfdR0Missing", FloppyFormat::nfd_r0, Damage::missing, 21,
     "the NFD r0 image holds no sector C 1, H 0, R 6, which the volume needs"},
    {"NfdR0Duplicated", FloppyFormat::nfd_r0, Damage::duplicated, 21,
     "the NFD r0 image holds sector C 1, H 0, R 6 2 times; which of them a drive reads is not certain"},
    {"NfdR0OddSized", FloppyFormat::nfd_r0, Damage::odd_sized, 21,
     "sector C 1, H 0, R 6 of the NFD r0 image holds 512 bytes; the boot sector gives 1024-byte sectors"},
    {"NfdR0ErrorStatus", FloppyFormat::nfd_r0, Damage::error_status, 21,
     "sector C 1, H 0, R 6 of the NFD r0 image has the error status 0xB0"},
    {"NfdR1Missing", FloppyFormat::nfd_r1, Damage::missing, 21,
     "the NFD r1 image holds no sector C 1, H 0, R 6, which the volume needs"},
    {"NfdR1Duplicated", FloppyFormat::nfd_r1, Damage::duplicated, 21,
     "the NFD r1 image holds sector C 1, H 0, R 6 2 times; which of them a drive reads is not certain"},
    {"NfdR1OddSized", FloppyFormat::nfd_r1, Damage::odd_sized, 21,
     "sector C 1, H 0, R 6 of the NFD r1 image holds 512 bytes; the boot sector gives 1024-byte sectors"},
    {"NfdR1ErrorStatus", FloppyFormat::nfd_r1, Damage::error_status, 21,
     "sector C 1, H 0, R 6 of the NFD r1 image has the error status 0xB0"},
    {"FddMissing", FloppyFormat::fdd, Damage::missing, 21,
     "the FDD image holds no sector C 1, H 0, R 6, which the volume needs"},
    {"FddDuplicated", FloppyFormat::fdd, Damage::duplicated, 21,
     "the FDD image holds sector C 1, H 0, R 6 2 times; which of them a drive reads is not certain"},
    {"FddOddSized", FloppyFormat::fdd, Damage::odd_sized, 21,
     "sector C 1, H 0, R 6 of the FDD image holds 512 bytes; the boot sector gives 1024-byte sectors"},
    {"FddDeletedMark", FloppyFormat::fdd, Damage::error_status, 21,
     "sector C 1, H 0, R 6 of the FDD image has a deleted-data mark"},
    {"DcpTrackMissing", FloppyFormat::dcp, Damage::missing, 21,
     "the DCP/DCU image's map marks track 2 absent, yet the file holds 153 tracks: where those behind it lie is "
     "not certain"},
    {"DimTrackMissing", FloppyFormat::dim, Damage::missing, 21,
     "the DIM image's map marks track 2 absent, yet the file holds 153 tracks: where those behind it lie is not "
     "certain"},
};

TEST(FloppyImages, DamageThatMakesAWriteUnsafeIsRefusedWithItsReason) {
  TempDir dir;
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    // The floppy is the same in each case, so the outcome depends on the format, the damage and
    // the sector alone.
    Found f = find(dir, write_floppy(r.format, raw_floppy(77, 8, 1024), {true, r.damage, r.sector}).bytes);
    EXPECT_EQ(f.found, FloppyFound::refused);
    EXPECT_EQ(f.error, r.error);
  }
}

// The verdict here must be none and not refused: such files are not damaged images of a known
// kind, but no such images at all. The plain raw floppy is one of them, though its boot sector is
// in order.
TEST(FloppyImages, OtherFilesAreNoneOfTheKinds) {
  TempDir dir;
  RawFloppy raw = raw_floppy(77, 8, 1024);
  EXPECT_EQ(find(dir, raw.bytes).found, FloppyFound::none);
  EXPECT_EQ(find(dir, std::string(700, '\0')).found, FloppyFound::none);
  // A DCP's media byte with a size that fits no whole number of its tracks.
  std::string dcp = write_floppy(FloppyFormat::dcp, raw).bytes;
  // A track has 8 * 1024 = 8192 bytes, so a file cut by 512 bytes ends inside one.
  EXPECT_EQ(find(dir, dcp.substr(0, dcp.size() - 512)).found, FloppyFound::none);
}

// The moved sector is still there once and with its right size, so only a check of where its data
// lies can find the fault.
TEST(FloppyImages, ASectorOverAHeaderIsRefused) {
  TempDir dir;
  WrittenFloppy written = write_floppy(FloppyFormat::fdd, raw_floppy(77, 8, 1024));
  // The sixth ID's place moved into the header (R 3, as the IDs are stored backwards).
  std::string& b = written.bytes;
  // Index 5 is the sixth ID of the first track. With 8 IDs stored from R 8 down to R 1, it belongs
  // to R 8 - 5 = 3, the sector that the expected error names.
  std::size_t id = fdd_header::kMapAt + fdd_sector::kBytes * 5;
  set_field(b.data() + id, fdd_sector::kFill, fdd_sector::kStored);
  set_field(b.data() + id, fdd_sector::kDataAt, 0x100);
  Found f = find(dir, b);
  EXPECT_EQ(f.found, FloppyFound::refused);
  EXPECT_EQ(f.error,
            "sector C 0, H 0, R 3 of the FDD image lies over the image's own structures, so a write to it would change "
            "both");
}

}  // namespace
}  // namespace kotune::test
