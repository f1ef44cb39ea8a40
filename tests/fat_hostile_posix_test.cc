// Damaged FAT volumes: each fault is named, nothing hangs or crashes, and the
// image is never written.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "disk/fat_file_system.h"
#include "disk/layouts.h"
#include "target/target_file.h"
#include "target/rewrite_target.h"
#include "platform/path.h"
#include "support/disk_images.h"
#include "support/fat_images.h"

namespace kotune::test {
namespace {

// What a damage needs to know of the volume, from mtools and fsck.fat.
struct Volume {
  std::string bytes;
  FatLayout layout;
  std::vector<std::uint32_t> ko;      // KO.EXE's clusters
  std::vector<std::uint32_t> subdir;  // SUBDIR's
  std::size_t ko_entry = 0;           // the place of KO.EXE's entry
  std::size_t subdir_entry = 0;
};

namespace boot = fat_boot_sector;
namespace dir_entry = msdos_dir_entry;

// Sets a field of the structure at `base` of the volume.
void set(Volume& v, DiskField field, std::uint64_t value, std::size_t base = 0) {
  set_field(v.bytes.data() + base, field, value);
}

std::uint64_t get(const Volume& v, DiskField field) { return get_field(v.bytes.data(), field); }

// Sets the first FAT's entry for `cluster`.
void set_fat(Volume& v, std::uint32_t cluster, std::uint32_t value) { set_fat_entry(v.bytes, v.layout, cluster, value); }

struct Damage {
  const char* name;
  FatKind kind;
  std::function<void(Volume&)> apply;
  VolumeFault fault;
  std::string text;
  bool image_cut = false;  // the damage shortens the image
};

// Which file a damage of the directory SUBDIR keeps from being read; any
// other damage keeps the volume from opening, or Ko.exe from being read.
bool in_subdir(const Damage& d) { return std::string_view(d.name).starts_with("Directory"); }

const FatKind kFat12 = {"FAT12", 12, 512, 1, 1440};
const FatKind kFat16 = {"FAT16", 16, 512, 4, 32768};
const FatKind kFat32 = {"FAT32", 32, 512, 1, 40960};

std::vector<Damage> damages() {
  return {
      {"NoBootSector", kFat12, [](Volume& v) { v.bytes[boot::kIgnored.at] = 0; }, VolumeFault::not_fat,
       "it holds no FAT boot sector"},
      {"SectorSize", kFat12, [](Volume& v) { set(v, boot::kSectorSize, 300); }, VolumeFault::sector_size,
       "its boot sector gives 300 bytes per sector, not a power of two from 256 to 4096"},
      {"ClusterSize", kFat16, [](Volume& v) { set(v, boot::kSecPerClus, 3); }, VolumeFault::cluster_size,
       "its boot sector gives 3 sectors per cluster, not a power of two from 1 to 128"},
      {"NoReservedSector", kFat12, [](Volume& v) { set(v, boot::kReserved, 0); }, VolumeFault::no_reserved_sectors,
       "its boot sector reserves no sector for itself"},
      {"NoFat", kFat12, [](Volume& v) { set(v, boot::kFats, 0); }, VolumeFault::fat_count, "its boot sector gives 0 FATs"},
      {"MoreSectorsThanTheImage", kFat12, [](Volume& v) { set(v, boot::kSectors, 2881); }, VolumeFault::beyond_volume,
       "its boot sector gives it 1475072 bytes, more than the image has there"},
      {"ImageCut", kFat16, [](Volume& v) { v.bytes.resize(v.bytes.size() / 2); }, VolumeFault::beyond_volume,
       "its boot sector gives it 33554432 bytes, more than the image has there", true},
      {"FatTooSmall", kFat16, [](Volume& v) { set(v, boot::kFatLength, 4); }, VolumeFault::fat_too_small,
       "its FAT is too small for its 16373 clusters"},
      {"Fat32LayoutWithFewClusters", kFat16, [](Volume& v) {
         set(v, boot::kDirEntries, 0);
         set(v, boot::fat32::kLength, get(v, boot::kFatLength));
         set(v, boot::kFatLength, 0);
       },
       VolumeFault::fat_type, "its boot sector has the layout of one FAT type and 16351 clusters, which make another"},
      {"Fat32RootOutside", kFat32, [](Volume& v) { set(v, boot::fat32::kRootCluster, 0x0FFFFFF0); }, VolumeFault::root_cluster,
       "its root directory starts at cluster 268435440, which the volume does not have"},
      {"ChainLoops", kFat12, [](Volume& v) { set_fat(v, v.ko[3], v.ko[1]); }, VolumeFault::chain_loops,
       "the chain of clusters of Ko.exe loops"},
      {"ChainLoopsOnItself", kFat32, [](Volume& v) { set_fat(v, v.ko[0], v.ko[0]); }, VolumeFault::chain_loops,
       "the chain of clusters of Ko.exe loops"},
      {"ChainLeavesTheVolume", kFat16, [](Volume& v) { set_fat(v, v.ko[1], v.layout.clusters + 2); },
       VolumeFault::chain_leaves_volume, "the chain of clusters of Ko.exe leads to cluster 16345, which the volume does not have"},
      {"ChainToAFreeCluster", kFat16, [](Volume& v) { set_fat(v, v.ko[1], 0); }, VolumeFault::chain_free,
       "the chain of clusters of Ko.exe leads to cluster 0, which is free or bad"},
      {"ChainToABadCluster", kFat12, [](Volume& v) { set_fat(v, v.ko[1], 0xFF7); }, VolumeFault::chain_free,
       "the chain of clusters of Ko.exe leads to cluster 4087, which is free or bad"},
      {"ChainShorterThanTheFile", kFat12, [](Volume& v) { set_fat(v, v.ko[2], 0xFFF); }, VolumeFault::chain_short,
       "the chain of clusters of Ko.exe is shorter than its size"},
      {"SizeShorterThanTheChain", kFat32,
       [](Volume& v) { set(v, dir_entry::kSize, v.layout.cluster_bytes, v.ko_entry); },
       VolumeFault::chain_long, "the chain of clusters of Ko.exe is longer than its size"},
      {"SizeWithoutCluster", kFat16, [](Volume& v) {
         set(v, dir_entry::kStart, 0, v.ko_entry);
       },
       VolumeFault::size_without_chain, "the size of Ko.exe disagrees with its first cluster"},
      {"FirstClusterOutside", kFat16, [](Volume& v) { set(v, dir_entry::kStart, 0xFFF0, v.ko_entry); },
       VolumeFault::chain_leaves_volume, "the chain of clusters of Ko.exe leads to cluster 65520, which the volume does not have"},
      {"DirectoryLoops", kFat12, [](Volume& v) { set_fat(v, v.subdir[0], v.subdir[0]); }, VolumeFault::chain_loops,
       "the chain of clusters of SUBDIR loops"},
      {"Fat32RootLoops", kFat32, [](Volume& v) { set_fat(v, 2, 2); }, VolumeFault::chain_loops,
       "the chain of clusters of the root directory loops"},
  };
}

std::string damage_name(const ::testing::TestParamInfo<Damage>& info) { return info.param.name; }

class FatHostile : public ::testing::TestWithParam<Damage> {};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

// Each damage: the volume does not open, or Ko.exe cannot be read, with the
// fault named; nothing is written, a rewrite least of all.
TEST_P(FatHostile, FaultNamedAndImageUnchanged) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  const Damage& damage = GetParam();
  TempDir dir;
  std::string image = dir.file("disk.img");
  std::string why;
  ASSERT_TRUE(make_fat_image(image, damage.kind, why)) << why;
  std::string exe = dir.file("ko.bin");
  ASSERT_TRUE(kotune::write_file(exe, make_sample_exe(16384).bytes));
  std::string other = dir.file("other.txt");
  write_file(other, "other");
  ASSERT_EQ(run_tool({"mcopy", "-i", image, exe, "::KO.EXE"}).status, 0);
  ASSERT_EQ(run_tool({"mmd", "-i", image, "::SUBDIR"}).status, 0);
  ASSERT_EQ(run_tool({"mcopy", "-i", image, other, "::SUBDIR/OTHER.TXT"}).status, 0);
  Volume v;
  v.layout = fat_layout(image);
  v.ko = fat_clusters(image, "KO.EXE");
  v.subdir = fat_clusters(image, "SUBDIR");
  ASSERT_GE(v.ko.size(), 4u);
  ASSERT_EQ(v.subdir.size(), 1u);
  v.bytes = read_file(image);
  v.ko_entry = only_place(v.bytes, "KO      EXE");
  v.subdir_entry = only_place(v.bytes, "SUBDIR     ");
  ASSERT_NE(v.ko_entry, std::string::npos);
  damage.apply(v);
  write_file(image, v.bytes);
  if (damage.image_cut) {
    ASSERT_EQ(truncate(image.c_str(), static_cast<off_t>(v.bytes.size())), 0);
  }

  int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  UniqueFd image_fd(real_file_system(), fd);
  VolumeProblem problem;
  std::unique_ptr<FatFileSystem> fat = FatFileSystem::open(real_file_system(), fd, 0, v.bytes.size(), problem);
  if (fat) {
    std::string dir = in_subdir(damage) ? "SUBDIR" : ".";
    std::string name = in_subdir(damage) ? "OTHER.TXT" : "Ko.exe";
    TargetFile target;
    EXPECT_NE(read_target(*fat, dir, name, target, ReadPurpose::rewrite), ReadStatus::ok);
    // Nor may it be opened for a rewrite.
    Result<int> opened = fat->open(join_path(dir, name), OpenMode::read_write);
    EXPECT_EQ(opened.error, EIO);
    if (opened.ok()) (void)fat->close(opened.value);
    problem = fat->problem();
  }
  EXPECT_EQ(problem.fault, damage.fault);
  EXPECT_EQ(problem.text(), damage.text);
  image_fd.reset();
  EXPECT_TRUE(read_file(image) == v.bytes) << "the image was written";
}

INSTANTIATE_TEST_SUITE_P(Damages, FatHostile, ::testing::ValuesIn(damages()), damage_name);

// A volume that the image does not hold whole.
TEST(FatHostileImage, RangeBeyondTheImage) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  std::string image = dir.file("disk.img");
  std::string why;
  ASSERT_TRUE(make_fat_image(image, kFat12, why)) << why;
  int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  UniqueFd image_fd(real_file_system(), fd);
  VolumeProblem problem;
  EXPECT_FALSE(FatFileSystem::open(real_file_system(), fd, 512, 1440 * 1024, problem));
  EXPECT_EQ(problem.fault, VolumeFault::truncated);
  EXPECT_EQ(problem.text(), "the image ends before the volume does");
}

}  // namespace
}  // namespace kotune::test
