// The boot sector and the directory entries of FAT, from bytes laid out as
// the FAT documents lay them out; the layouts are those fsck.fat -v reports
// for the volumes mkfs.fat makes of these sizes.
#include <gtest/gtest.h>

#include <functional>

#include "disk/fat_boot.h"
#include "disk/fat_directory.h"
#include "files/dos_names.h"

namespace kotune {
namespace {

void put16(std::vector<std::uint8_t>& s, std::size_t at, unsigned v) {
  s[at] = static_cast<std::uint8_t>(v & 0xFF);
  s[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& s, std::size_t at, std::uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}

struct Bpb {
  unsigned sector = 512, cluster = 1, reserved = 1, fats = 2, root = 224;
  std::uint32_t total = 2880, fat_sectors = 9;
  bool fat32 = false;
};

std::vector<std::uint8_t> boot_sector(const Bpb& b) {
  std::vector<std::uint8_t> s(512, 0);
  s[0] = 0xEB;
  s[1] = 0x3C;
  s[2] = 0x90;
  put16(s, 11, b.sector);
  s[13] = static_cast<std::uint8_t>(b.cluster);
  put16(s, 14, b.reserved);
  s[16] = static_cast<std::uint8_t>(b.fats);
  put16(s, 17, b.root);
  if (b.total < 0x10000) {
    put16(s, 19, b.total);
  } else {
    put32(s, 32, b.total);
  }
  s[21] = 0xF8;
  std::size_t label = 43;
  if (b.fat32) {
    put32(s, 36, b.fat_sectors);
    put32(s, 44, 2);
    s[66] = 0x29;
    label = 71;
  } else {
    put16(s, 22, b.fat_sectors);
    s[38] = 0x29;
  }
  const char name[] = "MY DISK    ";
  std::copy(name, name + 11, s.begin() + static_cast<std::ptrdiff_t>(label));
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

struct Layout {
  const char* name;
  Bpb bpb;
  int type;
  std::uint64_t fat, root, data;
  std::uint32_t clusters;
};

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
    std::uint64_t volume_bytes = 2880 * 512;
  };
  const Case cases[] = {
      {"no jump", [](auto& s) { s[0] = 0; }, VolumeFault::not_fat},
      {"sector 128", [](auto& s) { put16(s, 11, 128); }, VolumeFault::sector_size},
      {"sector 8192", [](auto& s) { put16(s, 11, 8192); }, VolumeFault::sector_size},
      {"sector 768", [](auto& s) { put16(s, 11, 768); }, VolumeFault::sector_size},
      {"cluster 0", [](auto& s) { s[13] = 0; }, VolumeFault::cluster_size},
      {"cluster 6", [](auto& s) { s[13] = 6; }, VolumeFault::cluster_size},
      {"reserved 0", [](auto& s) { put16(s, 14, 0); }, VolumeFault::no_reserved_sectors},
      {"no FAT", [](auto& s) { s[16] = 0; }, VolumeFault::fat_count},
      {"17 FATs", [](auto& s) { s[16] = 17; }, VolumeFault::fat_count},
      {"no sectors", [](auto& s) { put16(s, 19, 0); }, VolumeFault::no_sectors},
      {"FAT of no sectors", [](auto& s) { put16(s, 22, 0); }, VolumeFault::fat_layout},
      {"beyond", [](auto& s) { put16(s, 19, 2881); }, VolumeFault::beyond_volume},
      {"a volume cut short", [](auto&) {}, VolumeFault::beyond_volume, 2879 * 512},
      {"FATs fill it", [](auto& s) { put16(s, 22, 1440); }, VolumeFault::no_data},
      {"FAT too small", [](auto& s) { put16(s, 22, 8); }, VolumeFault::fat_too_small},
      {"FAT32's layout", [](auto& s) {
         put16(s, 17, 0);
         put16(s, 22, 0);
         put32(s, 36, 9);
       },
       VolumeFault::fat_type},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> s = boot_sector({});
    c.damage(s);
    VolumeProblem problem;
    EXPECT_FALSE(read_fat_boot_sector(s, c.volume_bytes, problem)) << c.name;
    EXPECT_EQ(problem.fault, c.fault) << c.name << ": " << problem.text();
  }
  VolumeProblem problem;
  std::vector<std::uint8_t> s = boot_sector({});
  EXPECT_FALSE(read_fat_boot_sector(std::span(s).first(40), 40, problem));
  EXPECT_EQ(problem.fault, VolumeFault::truncated);
}

// FAT32 without mirroring uses the FAT its flags name.
TEST(FatBootSector, TheFatInUse) {
  Bpb fat32{512, 1, 32, 2, 0, 81920, 630, true};
  std::vector<std::uint8_t> s = boot_sector(fat32);
  put16(s, 40, 0x81);
  VolumeProblem problem;
  std::optional<FatBootSector> b = read_fat_boot_sector(s, 81920 * 512, problem);
  ASSERT_TRUE(b) << problem.text();
  EXPECT_EQ(b->fat_offset, 16384u + 630 * 512);
  EXPECT_EQ(b->data_offset, 661504u);
  put16(s, 40, 0x82);
  EXPECT_FALSE(read_fat_boot_sector(s, 81920 * 512, problem));
  EXPECT_EQ(problem.text(), "its boot sector gives FAT 2 as the one in use, which the volume does not have");
  // Mirrored: the first, whatever the low bits say.
  put16(s, 40, 0x01);
  b = read_fat_boot_sector(s, 81920 * 512, problem);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->fat_offset, 16384u);
}

// 32 bytes of a short entry.
std::string short_entry(std::string_view name11, std::uint8_t attributes, std::uint16_t cluster, std::uint32_t size) {
  std::string e(32, '\0');
  e.replace(0, 11, name11);
  e[11] = static_cast<char>(attributes);
  e[26] = static_cast<char>(cluster & 0xFF);
  e[27] = static_cast<char>(cluster >> 8);
  for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return e;
}

std::uint8_t checksum(std::string_view name11) {
  std::uint8_t sum = 0;
  for (char c : name11) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
  return sum;
}

// One part of a long name: up to 13 UTF-16 characters.
std::string long_part(std::uint8_t order, std::u16string_view chars, std::uint8_t sum) {
  static constexpr std::size_t kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::string e(32, '\0');
  e[0] = static_cast<char>(order);
  e[11] = 0x0F;
  e[13] = static_cast<char>(sum);
  for (std::size_t i = 0; i < 13; ++i) {
    char16_t c = i < chars.size() ? chars[i] : i == chars.size() ? u'\0' : u'\xFFFF';
    e[kAt[i]] = static_cast<char>(c & 0xFF);
    e[kAt[i] + 1] = static_cast<char>(c >> 8);
  }
  return e;
}

std::vector<FatEntry> entries_of(const std::string& bytes) {
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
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
  bytes += long_part(0x42, u"xe", checksum(lfn)) + long_part(0x01, u"A long name.e", checksum(lfn));
  bytes += short_entry(lfn, 0x20, 7, 2);
  bytes += long_part(0x41, u"Wrong.exe", 0x12) + short_entry("WRONG   EXE", 0x20, 8, 3);  // another checksum
  bytes += long_part(0x01, u"orphan", checksum("ORPHAN     ")) + short_entry("ORPHAN     ", 0x20, 9, 4);
  bytes += long_part(0x41, u"\u873F\u30D7", checksum("\x05\x8F\x83\x76       ")) +
           short_entry("\x05\x8F\x83\x76       ", 0x10, 10, 0);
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
  EXPECT_TRUE(same_dos_name("\x83\x41X", "\x83\x41x"));
}

}  // namespace
}  // namespace kotune
