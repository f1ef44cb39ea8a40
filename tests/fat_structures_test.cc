// The boot sector and the directory entries of FAT, from bytes laid out as
// the FAT documents lay them out; the layouts are those fsck.fat -v reports
// for the volumes mkfs.fat makes of these sizes.
#include <gtest/gtest.h>

#include <functional>

#include "disk/fat_boot.h"
#include "disk/fat_directory.h"
#include "disk/layouts.h"
#include "files/dos_names.h"

namespace kotune {
namespace {

namespace boot = fat_boot_sector;
namespace dir_entry = msdos_dir_entry;
namespace slot = msdos_dir_slot;

void put(std::vector<std::uint8_t>& s, DiskField field, std::uint64_t value) { set_field(s.data(), field, value); }

// The defaults describe a complete 1.44 MB floppy, so boot_sector({}) is a valid FAT12 volume and
// a test changes only the field it is about. root counts directory entries of 32 bytes; reserved,
// total and fat_sectors count sectors.
struct Bpb {
  unsigned sector = 512, cluster = 1, reserved = 1, fats = 2, root = 224;
  std::uint32_t total = 2880, fat_sectors = 9;
  bool fat32 = false;
};

std::vector<std::uint8_t> boot_sector(const Bpb& b) {
  std::vector<std::uint8_t> s(512, 0);
  const std::uint8_t jump[] = {boot::kShortJump, 0x3C, 0x90};
  std::copy(jump, jump + boot::kIgnored.size, s.begin());
  put(s, boot::kSectorSize, b.sector);
  put(s, boot::kSecPerClus, b.cluster);
  put(s, boot::kReserved, b.reserved);
  put(s, boot::kFats, b.fats);
  put(s, boot::kDirEntries, b.root);
  // The 16-bit count ends at 65,535 sectors. From 65,536 on it stays zero and the 32-bit field
  // carries the total; the FAT16 layout below has exactly that many.
  put(s, b.total < 0x10000 ? boot::kSectors : boot::kTotalSect, b.total);
  put(s, boot::kMedia, 0xF8);
  DiskField label = boot::fat16::kVolLabel;
  // FAT32 keeps its FAT length in a field of its own, with kFatLength left zero, and its root
  // directory is a chain of clusters, here starting at 2, the lowest number a data cluster can
  // have.
  if (b.fat32) {
    put(s, boot::fat32::kLength, b.fat_sectors);
    put(s, boot::fat32::kRootCluster, 2);
    put(s, boot::fat32::kSignature, boot::kExtendedSignature);
    label = boot::fat32::kVolLabel;
  } else {
    put(s, boot::kFatLength, b.fat_sectors);
    put(s, boot::fat16::kSignature, boot::kExtendedSignature);
  }
  // Padded with spaces to the 11 bytes of the field; the reader is expected to return it without
  // the padding.
  const char name[] = "MY DISK    ";
  std::copy(name, name + label.size, s.begin() + static_cast<std::ptrdiff_t>(label.at));
  put(s, boot_mark::kSignature, boot_mark::kValue);
  return s;
}

// fat, root and data are byte offsets into the volume, whereas bpb counts sectors. root is 0 for
// FAT32, which has no fixed root area.
struct Layout {
  const char* name;
  Bpb bpb;
  int type;
  std::uint64_t fat, root, data;
  std::uint32_t clusters;
};

// For the floppy, the FAT follows 1 reserved sector (512), the root follows two FATs of 9 sectors
// (19 * 512 = 9728), and its 224 entries take 14 sectors, so data starts at 33 * 512 = 16896 and
// 2880 - 33 = 2847 clusters remain. In the 256-byte case (4000 - 33) / 2 leaves half a cluster
// over, which is not counted: 1983.
TEST(FatBootSector, LayoutsAsFsckReportsThem) {
  const Layout layouts[] = {
      {"floppy", {}, 12, 512, 9728, 16896, 2847},
      {"FAT16", {512, 4, 4, 2, 512, 65536, 64, false}, 16, 2048, 67584, 83968, 16343},
      {"FAT32", {512, 1, 32, 2, 0, 81920, 630, true}, 32, 16384, 0, 661504, 80628},
      // 256-byte sectors, which mkfs.fat does not make.
      {"256", {256, 2, 1, 2, 64, 4000, 12, false}, 12, 256, 6400, 8448, 1983},
  };
  for (const Layout& l : layouts) {
    std::vector<std::uint8_t> s = boot_sector(l.bpb);
    VolumeProblem problem;
    // The volume is exactly as long as the boot sector claims, so a reader that demanded even one
    // spare byte would fail here.
    std::optional<FatBootSector> b = read_fat_boot_sector(s, std::uint64_t{l.bpb.total} * l.bpb.sector, problem);
    ASSERT_TRUE(b) << l.name << ": " << problem.text();
    EXPECT_EQ(b->fat_type, l.type) << l.name;
    EXPECT_EQ(b->fat_offset, l.fat) << l.name;
    EXPECT_EQ(b->root_offset, l.root) << l.name;
    EXPECT_EQ(b->data_offset, l.data) << l.name;
    EXPECT_EQ(b->cluster_count, l.clusters) << l.name;
    EXPECT_EQ(b->label, "MY DISK") << l.name;
    EXPECT_FALSE(problem);
  }
}

TEST(FatBootSector, ImpossibleValuesNamed) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    VolumeFault fault;
    // The full floppy unless a case shortens it; undamaged, the default sector fits this size
    // exactly, so the damage alone causes the refusal.
    std::uint64_t volume_bytes = 2880 * 512;
  };
  // The sizes sit close to the limits. With FATs of 1440 sectors the areas before the data need 1
  // + 2880 + 14 sectors, more than the 2880 there are. With FATs of 8 sectors there are 2849
  // clusters, whose entries and the two reserved ones need 2851 * 1.5 bytes, about 4277, but one
  // FAT holds 4096.
  const Case cases[] = {
      {"no jump", [](auto& s) { s[boot::kIgnored.at] = 0; }, VolumeFault::not_fat},
      {"sector 128", [](auto& s) { put(s, boot::kSectorSize, 128); }, VolumeFault::sector_size},
      {"sector 8192", [](auto& s) { put(s, boot::kSectorSize, 8192); }, VolumeFault::sector_size},
      {"sector 768", [](auto& s) { put(s, boot::kSectorSize, 768); }, VolumeFault::sector_size},
      {"cluster 0", [](auto& s) { put(s, boot::kSecPerClus, 0); }, VolumeFault::cluster_size},
      {"cluster 6", [](auto& s) { put(s, boot::kSecPerClus, 6); }, VolumeFault::cluster_size},
      {"reserved 0", [](auto& s) { put(s, boot::kReserved, 0); }, VolumeFault::no_reserved_sectors},
      {"no FAT", [](auto& s) { put(s, boot::kFats, 0); }, VolumeFault::fat_count},
      {"17 FATs", [](auto& s) { put(s, boot::kFats, 17); }, VolumeFault::fat_count},
      {"no sectors", [](auto& s) { put(s, boot::kSectors, 0); }, VolumeFault::no_sectors},
      {"FAT of no sectors", [](auto& s) { put(s, boot::kFatLength, 0); }, VolumeFault::fat_layout},
      {"beyond", [](auto& s) { put(s, boot::kSectors, 2881); }, VolumeFault::beyond_volume},
      {"a volume cut short", [](auto&) {}, VolumeFault::beyond_volume, 2879 * 512},
      {"FATs fill it", [](auto& s) { put(s, boot::kFatLength, 1440); }, VolumeFault::no_data},
      {"FAT too small", [](auto& s) { put(s, boot::kFatLength, 8); }, VolumeFault::fat_too_small},
      {"FAT32's layout", [](auto& s) {
         // The fields now have the form of FAT32, yet 2880 - 1 - 18 = 2861 clusters are far too
         // few for that type, which is settled by the cluster count.
         put(s, boot::kDirEntries, 0);
         put(s, boot::kFatLength, 0);
         put(s, boot::fat32::kLength, 9);
       },
       VolumeFault::fat_type},
  };
  for (const Case& c : cases) {
    // A fresh sector for each case, so that damage never adds up and the fault reported belongs to
    // this case.
    std::vector<std::uint8_t> s = boot_sector({});
    c.damage(s);
    VolumeProblem problem;
    EXPECT_FALSE(read_fat_boot_sector(s, c.volume_bytes, problem)) << c.name;
    EXPECT_EQ(problem.fault, c.fault) << c.name << ": " << problem.text();
  }
  VolumeProblem problem;
  std::vector<std::uint8_t> s = boot_sector({});
  // The first 40 bytes are those of a valid sector; only the length is wrong.
  EXPECT_FALSE(read_fat_boot_sector(std::span(s).first(40), 40, problem));
  EXPECT_EQ(problem.fault, VolumeFault::truncated);
}

// FAT32 without mirroring uses the FAT its flags name.
TEST(FatBootSector, TheFatInUse) {
  Bpb fat32{512, 1, 32, 2, 0, 81920, 630, true};
  std::vector<std::uint8_t> s = boot_sector(fat32);
  // Bit 7 turns mirroring off and the low bits then number the FAT in use from 0. 0x81 picks the
  // second, one FAT length (630 * 512 bytes) further on; the data stays where it was, behind both.
  put(s, boot::fat32::kFlags, 0x81);
  VolumeProblem problem;
  std::optional<FatBootSector> b = read_fat_boot_sector(s, 81920 * 512, problem);
  ASSERT_TRUE(b) << problem.text();
  EXPECT_EQ(b->fat_offset, 16384u + 630 * 512);
  EXPECT_EQ(b->data_offset, 661504u);
  // With two FATs the numbers are 0 and 1, so 2 is the first that must be refused.
  put(s, boot::fat32::kFlags, 0x82);
  EXPECT_FALSE(read_fat_boot_sector(s, 81920 * 512, problem));
  EXPECT_EQ(problem.text(), "its boot sector gives FAT 2 as the one in use, which the volume does not have");
  // Mirrored: the first, whatever the low bits say.
  put(s, boot::fat32::kFlags, 0x01);
  b = read_fat_boot_sector(s, 81920 * 512, problem);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->fat_offset, 16384u);
}

// 32 bytes of a short entry.
std::string short_entry(std::string_view name11, std::uint8_t attributes, std::uint16_t cluster, std::uint32_t size) {
  std::string e(dir_entry::kBytes, '\0');
  // name11 must be exactly 11 bytes, space-padded and without a dot: replace() would otherwise
  // change the string's length and shift the fields and entries behind it.
  e.replace(dir_entry::kName.at, dir_entry::kName.size, name11);
  set_field(e.data(), dir_entry::kAttr, attributes);
  set_field(e.data(), dir_entry::kStart, cluster);
  set_field(e.data(), dir_entry::kSize, size);
  return e;
}

// The checksum that ties the parts of a long name to their short entry. Each step rotates the sum
// right by one bit and adds the next byte, modulo 256: "KO" gives 0x4B, then 0x80 + 0x25 + 0x4F =
// 0xF4. It covers the name as stored, padding included.
std::uint8_t checksum(std::string_view name11) {
  std::uint8_t sum = 0;
  for (char c : name11) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
  return sum;
}

// One part of a long name: up to 13 UTF-16 characters.
std::string long_part(std::uint8_t order, std::u16string_view chars, std::uint8_t sum) {
  std::string e(dir_entry::kBytes, '\0');
  set_field(e.data(), slot::kId, order);
  set_field(e.data(), slot::kAttr, dir_entry::kAttrLongName);
  set_field(e.data(), slot::kAliasChecksum, sum);
  for (std::size_t i = 0; i < slot::kChars; ++i) {
    // A name that ends within the part gets one zero and then 0xFFFF as filler; one of exactly 13
    // characters, such as "A long name.e" below, gets no terminator.
    char16_t c = i < chars.size() ? chars[i] : i == chars.size() ? u'\0' : u'\xFFFF';
    set_field(e.data(), DiskField{slot::char_at(i), 2}, c);
  }
  return e;
}

std::vector<FatEntry> entries_of(const std::string& bytes) {
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  // The callback turns an offset in the directory into a position on the volume; adding 1000 shows
  // that entries carry its result and not the bare offset.
  return read_directory(data, [](std::size_t at) { return 1000 + at; }, false);
}

std::vector<std::string> names_of(const std::vector<FatEntry>& entries) {
  std::vector<std::string> names;
  for (const FatEntry& e : entries) names.push_back(e.short_name + "|" + e.long_name);
  return names;
}

TEST(FatDirectory, ShortAndLongNames) {
  const std::string ko = "KO      EXE";
  const std::string lfn = "KOTUNE~1EXE";
  std::string bytes;
  bytes += short_entry("MY DISK    ", 0x08, 0, 0);                     // the label: left out
  bytes += long_part(0x41, u"Ko.exe", checksum(ko)) + short_entry(ko, 0x20, 5, 100);
  bytes += short_entry("\xE5OLD    TXT", 0x20, 6, 1);                  // deleted
  // Parts are stored last first, and 0x40 in the order byte marks the last: 0x42 is part 2 of 2,
  // followed by part 1.
  bytes += long_part(0x42, u"xe", checksum(lfn)) + long_part(0x01, u"A long name.e", checksum(lfn));
  bytes += short_entry(lfn, 0x20, 7, 2);
  bytes += long_part(0x41, u"Wrong.exe", 0x12) + short_entry("WRONG   EXE", 0x20, 8, 3);  // another checksum
  // Order 0x01 lacks the 0x40 mark, so the long name has no beginning and is dropped although its
  // checksum is right.
  bytes += long_part(0x01, u"orphan", checksum("ORPHAN     ")) + short_entry("ORPHAN     ", 0x20, 9, 4);
  // A stored first byte of 0x05 stands for 0xE5, which would mean a deleted entry. The checksum is
  // taken over the 0x05, while the name read back starts with 0xE5.
  bytes += long_part(0x41, u"\u873F\u30D7", checksum("\x05\x8F\x83\x76       ")) +
           short_entry("\x05\x8F\x83\x76       ", 0x10, 10, 0);
  // This character has no form in the DOS code page, so only the short name is left; the slash in
  // the next long name has the same effect.
  bytes += long_part(0x41, u"\U0001F600.txt", checksum("EMOJI   TXT")) + short_entry("EMOJI   TXT", 0x20, 11, 5);
  bytes += long_part(0x41, u"a/b", checksum("AB         ")) + short_entry("AB         ", 0x20, 12, 6);
  bytes += short_entry("A/B        ", 0x20, 13, 7);  // no path names it
  bytes += short_entry("NOEXT      ", 0x20, 14, 8);
  bytes += std::string(32, '\0');                    // the end
  bytes += short_entry("AFTER   END", 0x20, 15, 9);

  std::vector<FatEntry> entries = entries_of(bytes);
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{
                                   "KO.EXE|Ko.exe",
                                   "KOTUNE~1.EXE|A long name.exe",
                                   "WRONG.EXE|",
                                   "ORPHAN|",
                                   "\xE5\x8F\x83\x76|\xE5\x8F\x83\x76",
                                   "EMOJI.TXT|",
                                   "AB|",
                                   "NOEXT|",
                               }));
  ASSERT_FALSE(entries.empty());
  // The position is that of the short entry: the label takes bytes 0 to 31 and the long part 32 to
  // 63.
  EXPECT_EQ(entries[0].position, 1000u + 64);
  EXPECT_EQ(entries[0].first_cluster, 5u);
  EXPECT_EQ(entries[0].size, 100u);
  EXPECT_TRUE(entries[4].directory());
}

TEST(FatDirectory, NamesCompareAsDosComparesThem) {
  EXPECT_TRUE(same_dos_name("KO.EXE", "ko.exe"));
  EXPECT_TRUE(same_dos_name("Ko.exe", "KO.EXE"));
  EXPECT_FALSE(same_dos_name("KO.EXE", "KO.EX"));
  // The second byte of a character is no letter: ア (83 41) is not ヂ (83 61).
  EXPECT_FALSE(same_dos_name("\x83\x41", "\x83\x61"));
  // Letter case counts for nothing again once the two-byte character is past.
  EXPECT_TRUE(same_dos_name("\x83\x41X", "\x83\x41x"));
}

}  // namespace
}  // namespace kotune
