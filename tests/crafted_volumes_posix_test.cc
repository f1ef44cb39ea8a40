// Volumes and tables that another file's data would pay for: a cluster of
// Ko.exe that another file or directory holds too, a chain into the areas
// before the data, partitions that overlap, a damaged table beside a good
// volume, FAT copies that disagree, a VHD footer whose checksum is wrong.
// Each run's status and whole standard error; a refused image byte for byte
// as it was, a written one clean to fsck.fat. fsck.fat confirms that each
// crafted damage is real.
#include <gtest/gtest.h>

#include <functional>

#include "disk/fat_file_system.h"
#include "support/console_texts.h"
#include "volume_snapshot.h"
#include "support/disk_images.h"
#include "support/fat_images.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A floppy that mtools filled: KO.EXE, OTHER.TXT and SUBDIR/INNER.TXT.
struct Floppy {
  // The whole image in memory. The helpers below change only these bytes, so nothing reaches the
  // image file until they are written back.
  std::string bytes;
  FatLayout layout;
  // The cluster numbers of each chain in file order: ko[0] holds the first bytes of KO.EXE, and
  // with clusters of 512 bytes ko[3] holds bytes 1536 to 2047.
  std::vector<std::uint32_t> ko, subdir;
  // Offsets in `bytes` of the 32-byte directory entries, not of the data they point to.
  std::size_t other_entry = 0, subdir_entry = 0, inner_entry = 0;
};

// KO.EXE is copied first, so on the new volume it gets the lowest free clusters in one run, and
// the messages expected in crafted() count on these numbers. Copying another file before it would
// shift them all.
Floppy make_floppy(const std::string& image, const TempDir& scratch, const FatKind& kind) {
  std::string why;
  if (!make_fat_image(image, kind, why)) throw std::runtime_error(why);
  write_file(scratch.file("ko.bin"), as_string(make_sample_exe(16384).bytes));
  write_file(scratch.file("other.txt"), std::string(2000, 'o'));
  write_file(scratch.file("inner.txt"), std::string(700, 'i'));
  run_or_throw({"mcopy", "-i", image, scratch.file("ko.bin"), "::KO.EXE"});
  run_or_throw({"mcopy", "-i", image, scratch.file("other.txt"), "::OTHER.TXT"});
  run_or_throw({"mmd", "-i", image, "::SUBDIR"});
  run_or_throw({"mcopy", "-i", image, scratch.file("inner.txt"), "::SUBDIR/INNER.TXT"});
  Floppy f;
  f.layout = fat_layout(image);
  f.ko = fat_clusters(image, "KO.EXE");
  f.subdir = fat_clusters(image, "SUBDIR");
  f.bytes = read_file(image);
  // A directory entry begins with its name, eight and three characters padded with blanks and
  // without the dot, so the place of these 11 bytes is the place of the entry itself.
  f.other_entry = only_place(f.bytes, "OTHER   TXT");
  f.subdir_entry = only_place(f.bytes, "SUBDIR     ");
  f.inner_entry = only_place(f.bytes, "INNER   TXT");
  // The crafted cases index f.ko up to 7 and relink the one cluster of SUBDIR, so a shorter chain
  // must stop here rather than be read past its end.
  if (f.ko.size() < 8 || f.subdir.size() != 1 || f.inner_entry == std::string::npos) {
    throw std::runtime_error("the floppy is not as mtools should have made it");
  }
  return f;
}

// Points the entry at `entry` to `cluster`.
void set_first_cluster(Floppy& f, std::size_t entry, std::uint32_t cluster) {
  set_field(f.bytes.data() + entry, msdos_dir_entry::kStart, cluster & 0xFFFF);
  // Only FAT32 keeps the upper 16 bits of the first cluster in the entry; a FAT12 number fits into
  // the lower field.
  if (f.layout.fat_bits == 32) set_field(f.bytes.data() + entry, msdos_dir_entry::kStarthi, cluster >> 16);
}

// Sets the entry for `cluster` in both FATs, as a tool that kept them alike would.
void set_fats(Floppy& f, std::uint32_t cluster, std::uint32_t value) {
  // A change to one copy alone would be a different damage, the one DisagreeingFatCopy crafts, and
  // could hide the cross link that the case is about.
  for (int copy : {0, 1}) set_fat_entry(f.bytes, f.layout, cluster, value, copy);
}

// Sectors of 512 bytes, one to a cluster, 1440 KiB in all. Small clusters give KO.EXE a long chain
// with many links to bend.
const FatKind kFloppy = {"FAT12", 12, 512, 1, 1440};
// At one sector to a cluster, 40960 KiB make about 80000 clusters, above the 65525 from which a
// volume counts as FAT32. Here the root directory is itself a chain of clusters, which the cases
// on the root and on the FATs need.
const FatKind kFat32 = {"FAT32", 32, 512, 1, 40960};

// A floppy changed by `craft`, written to `image`.
std::function<std::string(const std::string&, const TempDir&)> floppy(const FatKind& kind,
                                                                      std::function<void(Floppy&)> craft) {
  // Both values are captured by copy, because the closure is stored in a Crafted row and runs long
  // after floppy() has returned. The empty result leaves --image=IMG without a suffix, so the
  // volume is the whole disk.
  return [kind, craft](const std::string& image, const TempDir& scratch) {
    Floppy f = make_floppy(image, scratch, kind);
    craft(f);
    write_file(image, f.bytes);
    return std::string();
  };
}

// A disk with an MBR at `table` and FAT volumes (KO.EXE in each) at the
// sectors given, `size` bytes in all.
std::string disk(const std::string& image, const TempDir& scratch, std::uint64_t size,
                 const std::vector<MbrEntry>& table, const std::vector<std::uint64_t>& volumes) {
  // The volumes are copied in the order given, so where two overlap the later one stays whole and
  // the earlier one loses its end. Each is 2 MiB, that is 4096 sectors, the length the tables give
  // their partitions. Sector 2048 lies at byte 2048 * 512 = 1048576, the place the messages name.
  make_sparse(image, size);
  int n = 0;
  for (std::uint64_t sector : volumes) {
    std::string volume = scratch.file("volume" + std::to_string(++n));
    make_sparse(volume, 2 * kMiB);
    run_or_throw({"mkfs.fat", "-F", "12", "-s", "1", "-n", "VOLUME" + std::to_string(n), volume});
    write_file(scratch.file("ko.bin"), as_string(make_sample_exe().bytes));
    run_or_throw({"mcopy", "-i", volume, scratch.file("ko.bin"), "::KO.EXE"});
    copy_into(volume, image, sector * 512);
  }
  write_at(image, 0, mbr_sector(table));
  return "";
}

struct Crafted {
  const char* name;
  std::function<std::string(const std::string& image, const TempDir& scratch)> make;  // the text after --image=IMG
  std::vector<std::string> args;
  int status;
  std::string err;  // the whole of standard error, "IMG" standing for the image's path
  std::string fsck;  // what fsck.fat -n says of the crafted image (of a floppy), in part
};

// Besides ending the expected messages, this text is what CraftedVolume searches for to tell a
// volume refused at the load of Ko.exe from a refused table, so a message that takes it on also
// changes the console line expected.
const std::string kRepair = "; nothing is written (fsck.fat or CHKDSK repairs the volume)\n";

// Data clusters are numbered from 2. On the FAT12 floppy KO.EXE starts there, so ko[3] is cluster
// 5 and ko[7] is cluster 9; on FAT32 the root directory holds cluster 2 and ko[0] is 3. Cluster 1
// would lie just before the data: in the root directory on FAT12, and in the FATs on FAT32, which
// has no fixed root area.
std::vector<Crafted> crafted() {
  return {
      {"CrossLinkWithAFile", floppy(kFloppy, [](Floppy& f) { set_first_cluster(f, f.other_entry, f.ko[3]); }), {},
       255, "kotune: IMG: the whole disk: cluster 5 of Ko.exe also belongs to OTHER.TXT" + kRepair,
       "share clusters"},
      {"CrossLinkWithAFileInADirectory",
       floppy(kFloppy, [](Floppy& f) { set_first_cluster(f, f.inner_entry, f.ko[7]); }), {}, 255,
       "kotune: IMG: the whole disk: cluster 9 of Ko.exe also belongs to SUBDIR/INNER.TXT" + kRepair,
       "share clusters"},
      {"CrossLinkWithADirectory", floppy(kFloppy, [](Floppy& f) { set_first_cluster(f, f.subdir_entry, f.ko[2]); }),
       {}, 255, "kotune: IMG: the whole disk: cluster 4 of Ko.exe also belongs to the directory SUBDIR" + kRepair,
       ""},
      {"CrossLinkThroughADirectorysChain",
       floppy(kFloppy, [](Floppy& f) { set_fats(f, f.subdir[0], f.ko[5]); }), {}, 255,
       "kotune: IMG: the whole disk: cluster 7 of Ko.exe also belongs to the directory SUBDIR" + kRepair,
       ""},
      {"CrossLinkWithTheRootOfFat32",
       floppy(kFat32, [](Floppy& f) { set_fats(f, 2, f.ko[0]); }), {}, 255,
       "kotune: IMG: the whole disk: cluster 3 of Ko.exe also belongs to the root directory" + kRepair, ""},
      {"ChainIntoTheRootDirectory", floppy(kFloppy, [](Floppy& f) { set_fats(f, f.ko[2], 1); }),
       {}, 255,
       "kotune: IMG: the whole disk: the chain of clusters of Ko.exe leads to cluster 1, whose place would "
                  "be in the root directory\n",
       ""},
      {"ChainIntoTheFats", floppy(kFat32, [](Floppy& f) { set_first_cluster(f, only_place(f.bytes, "KO      EXE"), 1); }),
       {}, 255,
       "kotune: IMG: the whole disk: the chain of clusters of Ko.exe leads to cluster 1, whose place would "
                  "be in the FATs\n",
       ""},
      {"DisagreeingFatCopy", floppy(kFloppy, [](Floppy& f) { set_fat_entry(f.bytes, f.layout, 300, 0xFF7, 1); }), {},
       255, "kotune: IMG: the whole disk: its FAT 2 disagrees with FAT 1 at the entry of cluster 300" + kRepair,
       "FATs differ"},
      {"OverlappingPartitions",
       [](const std::string& image, const TempDir& scratch) {
         // Partition 2 begins in the middle of partition 1.
         return disk(image, scratch, 8 * kMiB, {{1, 2048, 4096}, {1, 4096, 4096}}, {2048, 4096});
       },
       {"--partition=2"}, 255,
       "kotune: IMG: MBR partition 2 at byte 2097152, 2097152 bytes overlaps MBR partition 1 at byte 1048576, "
       "2097152 bytes\n"
       "kotune: IMG: a write into MBR partition 2 could change what another holds; nothing is written\n",
       ""},
      {"PartitionOverTheExtendedTable",
       [](const std::string& image, const TempDir& scratch) {
         // The extended partition starts at sector 4096, in the middle of partition 1, which
         // covers sectors 2048 to 6143. Its table must be written after disk(), which would
         // otherwise copy the volume over it.
         disk(image, scratch, 8 * kMiB, {{1, 2048, 4096}, {5, 4096, 4096}}, {2048});
         write_at(image, 4096 * 512, mbr_sector({}));
         return "";
       },
       {}, 255,
       "kotune: IMG: MBR partition 1 at byte 1048576, 2097152 bytes overlaps the extended partition's table at byte "
       "2097152, 512 bytes\n"
       "kotune: IMG: a write into MBR partition 1 could change what another holds; nothing is written\n",
       ""},
      {"LoopingLogicalChainBesideAGoodPrimary",
       [](const std::string& image, const TempDir& scratch) {
         disk(image, scratch, 8 * kMiB, {{1, 2048, 4096}, {5, 8192, 4096}}, {2048});
         // The second entry of an extended table links to the next one, counted from the start of
         // the extended partition. A start of 0 therefore leads back to sector 8192, byte 4194304,
         // which is this very table.
         write_at(image, 8192 * 512, mbr_sector({{0, 0, 0}, {5, 0, 4096}}));
         return "";
       },
       {}, 255,
       "kotune: IMG: the extended partition's table at byte 4194304: the chain of logical partitions loops back to "
       "it\n"
       "kotune: IMG: the partition table is damaged, so nothing is written into MBR partition 1 (--image=IMG@@1048576 "
       "names the volume by its place)\n",
       ""},
      {"TablePastTheDiskBesideAGoodPrimary",
       [](const std::string& image, const TempDir& scratch) {
         // Partition 2 starts at 14336 * 512 = 7340032 and would end at 9437184, 1 MiB past the
         // end of the 8 MiB disk.
         return disk(image, scratch, 8 * kMiB, {{1, 2048, 4096}, {6, 14336, 4096}}, {2048});
       },
       {}, 255,
       "kotune: IMG: MBR partition 2 at byte 7340032, 2097152 bytes, ends past the disk's end at byte 8388608\n"
       "kotune: IMG: the partition table is damaged, so nothing is written into MBR partition 1 (--image=IMG@@1048576 "
       "names the volume by its place)\n",
       ""},
      {"BadVhdChecksum",
       [](const std::string& image, const TempDir& scratch) {
         make_floppy(image, scratch, kFloppy);
         std::string footer = vhd_footer(1440 * 1024);
         // Byte 64 is the highest byte of the big-endian checksum, so flipping 0x10 turns
         // 0xFFFFF166 into the 0xEFFFF166 of the message and leaves the rest of the footer alone.
         footer[64] = static_cast<char>(footer[64] ^ 0x10);
         write_at(image, 1440 * 1024, footer);
         return "";
       },
       {}, 0,
       "kotune: IMG: the VHD footer's checksum is 0xEFFFF166, its bytes give 0xFFFFF166 (a damaged footer, or one "
       "another tool changed); read all the same, as the footer gives only the disk's size\n",
       ""},
  };
}

std::string filled(std::string text, const std::string& image) {
  // The search goes on behind the inserted path. Starting again at the same place would never end
  // if the path itself contained "IMG".
  for (std::size_t at = text.find("IMG"); at != std::string::npos; at = text.find("IMG", at + image.size())) {
    text.replace(at, 3, image);
  }
  return text;
}

// GoogleTest finds this overload by the parameter's namespace and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const Crafted& c, std::ostream* out) { *out << c.name; }

class CraftedVolume : public ::testing::TestWithParam<Crafted> {};

// Each row is crafted once and then run twice on the same image, first with --check and then
// without. The image and Ko.cfg lie in separate directories, so the program finds its
// configuration in the working directory and its target only through --image.
TEST_P(CraftedVolume, RefusedWhereAWriteWouldCostAnotherFile) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  const Crafted& c = GetParam();
  TempDir scratch;
  TempDir work;
  write_file(work.file("Ko.cfg"), "command [k] {\n\"Memo\" [txt] (edit a file) ctrl e = vz.com $F\n}\n");
  std::string image = scratch.file("disk.img");
  std::string tail = c.make(image, scratch);
  // Taken after the crafting and before the first run, so both runs are compared with the damaged
  // image and not with the one mtools made.
  std::string before = read_file(image);
  // This shows that the craft really did the damage, as a row whose change had no effect would
  // otherwise test nothing.
  if (!c.fsck.empty()) {
    EXPECT_NE(fsck_complaints(image).find(c.fsck), std::string::npos) << fsck_complaints(image);
  }
  std::vector<std::string> args = {"--image=" + image + tail};
  args.insert(args.end(), c.args.begin(), c.args.end());

  // The order matters: the run without --check may write the image, and --check has to see it as
  // it was crafted.
  for (bool check : {true, false}) {
    SCOPED_TRACE(check ? "--check" : "customize");
    std::vector<std::string> run_args = args;
    if (check) run_args.push_back("--check");
    Outcome outcome = run_binary(run_args, work.path());
    // --check notes what it has said.
    EXPECT_EQ(outcome.status, check && c.status == 0 && !c.err.empty() ? 1 : c.status);
    EXPECT_EQ(outcome.err, filled(c.err, image));
    if (c.status == 255) {
      // A volume refused at the load of Ko.exe (a fault for the repair tool)
      // finds none there; a table refused, no volume.
      bool at_load = c.err.find(kRepair) != std::string::npos || c.err.find("Ko.exe leads to") != std::string::npos;
      // The two cases whose chain leads to cluster 1 carry no repair hint, hence the second search
      // text. The rows on partition tables match neither and expect the line for an unreadable
      // target.
      EXPECT_EQ(outcome.out, banner() + (at_load ? target_missing_line() : target_unreadable_line()) +
                                 (check ? check_line() : ""));
      // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both whole images on a failure.
      EXPECT_TRUE(read_file(image) == before) << "the image changed";
    } else if (!check) {
      // Only the run that is to succeed without --check comes here: the image must differ from the
      // crafted one, and fsck.fat must have no complaint about what was written.
      EXPECT_FALSE(read_file(image) == before) << "Ko.exe was not written";
      EXPECT_EQ(fsck_complaints(image), "");
    }
  }
}

// Beside a damaged table, kodump reads the good volume and names the damage,
// and the volume given by its place is written.
TEST(DamagedTable, KodumpNamesItAndTheVolumeByItsPlaceIsWritten) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir scratch;
  TempDir work;
  write_file(work.file("Ko.cfg"), "command [k] {\n\"Memo\" [txt] (edit a file) ctrl e = vz.com $F\n}\n");
  std::string image = scratch.file("disk.img");
  disk(image, scratch, 8 * kMiB, {{1, 2048, 4096}, {5, 8192, 4096}}, {2048});
  // The same looping table as in LoopingLogicalChainBesideAGoodPrimary, where a run that goes
  // through the table refuses to write.
  write_at(image, 8192 * 512, mbr_sector({{0, 0, 0}, {5, 0, 4096}}));
  std::string before = read_file(image);

  Outcome dumped = run_program(KODUMP_BINARY, {"--image=" + image}, work.path());
  EXPECT_NE(dumped.status, 2);
  EXPECT_FALSE(dumped.out.empty());
  // Reading goes on despite the damage, so the message names only the table and has no second line
  // about a refused write.
  EXPECT_EQ(dumped.err, "kodump: " + image +
                            ": the extended partition's table at byte 4194304: the chain of logical partitions loops "
                            "back to it\n");
  EXPECT_TRUE(read_file(image) == before);

  // The suffix gives the volume's first byte, 2048 * 512. With the volume named this way, the run
  // has nothing to say about the table and writes.
  Outcome written = run_binary({"--image=" + image + "@@1048576"}, work.path());
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.err, "");
  EXPECT_FALSE(read_file(image) == before);
  // 1M is the same place as 1048576. Finding the command from Ko.cfg in the dump shows that the
  // write went into this volume.
  dumped = run_program(KODUMP_BINARY, {"--image=" + image + "@@1M"}, work.path());
  EXPECT_NE(dumped.status, 2);
  EXPECT_EQ(dumped.err, "");
  EXPECT_NE(dumped.out.find("vz.com $F"), std::string::npos) << dumped.out;
}

// The fuzz targets' check of a patch: what a cross-linked write through
// Ko.exe's block would cost another file or a directory is seen; Ko.exe's
// block and time alone are not.
TEST(VolumeSnapshot, SeesWhatAWriteCostsOthers) {
  if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
  TempDir scratch;
  std::string image = scratch.file("disk.img");
  Floppy f = make_floppy(image, scratch, kFloppy);
  std::size_t ko_entry = only_place(f.bytes, "KO      EXE");
  // Writes the given bytes over the image file and takes the snapshot through the program's own
  // FAT reader. `held` is declared before `fat`, so the reader is destroyed first, while its
  // descriptor is still held.
  auto seen = [&image](const std::string& bytes) {
    write_file(image, bytes);
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    UniqueFd held(real_file_system(), fd);
    VolumeProblem problem;
    std::unique_ptr<FatFileSystem> fat = FatFileSystem::open(real_file_system(), fd, 0, bytes.size(), problem);
    // Throwing ends the test with the reader's own explanation, where going on would dereference a
    // null pointer.
    if (!fat) throw std::runtime_error(problem.text());
    return fuzz::snapshot_volume(*fat);
  };
  fuzz::VolumeSnapshot before = seen(f.bytes);
  std::uint64_t ko = before.at("KO.EXE").inode;
  // Makes sure that the snapshot goes down into directories and holds file contents; without that,
  // the cases below could not see a change there.
  ASSERT_EQ(before.at("SUBDIR/INNER.TXT").bytes, std::string(700, 'i'));

  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    std::string seen;
  };
  // Turns an index into KO.EXE's chain into an offset in the image: cluster(3) + 7 is byte 3 * 512
  // + 7 = 1543 of the file.
  auto cluster = [&f](std::size_t i) { return static_cast<std::size_t>(f.layout.cluster_offset(f.ko[i])); };
  // The case on another file's byte looks up the chain of OTHER.TXT in the image file, which at
  // that moment holds the bytes of the case before it. A case placed ahead of it must therefore
  // leave that chain readable.
  const Case cases[] = {
      {"Ko.exe's block and time", [&](std::string& b) { b[cluster(3) + 7] ^= 1; b[ko_entry + 22] ^= 1; }, ""},
      {"Ko.exe outside its block", [&](std::string& b) { b[cluster(0)] ^= 1; }, "KO.EXE: byte 0 changed"},
      {"another file's byte",
       [&](std::string& b) { b[static_cast<std::size_t>(f.layout.cluster_offset(fat_clusters(image, "OTHER.TXT")[0])) + 5] ^= 1; },
       "OTHER.TXT: byte 5 changed"},
      {"a directory wiped",
       [&](std::string& b) { std::fill_n(b.begin() + static_cast<long>(f.layout.cluster_offset(f.subdir[0])), 512, '\0'); },
       "SUBDIR: the directory's names changed"},
      {"another file's time", [&](std::string& b) { b[f.other_entry + 22] ^= 2; }, "OTHER.TXT: its time changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the unchanged floppy, so the changes do not add up.
    std::string bytes = f.bytes;
    c.change(bytes);
    // The last two arguments are the block that may change, bytes 1536 to 2047 of the file with
    // inode `ko`. Byte 1543 lies inside and is passed over, while byte 0 lies outside and is
    // reported.
    EXPECT_EQ(fuzz::snapshot_changes(before, seen(bytes), ko, 3 * 512, 512), c.seen);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one once,
// which binds the `name` of every row.
std::string case_name(const ::testing::TestParamInfo<Crafted>& info) { return info.param.name; }

// Calling crafted() only builds the closures. The images are made inside each test, after the
// check for the tools, so a machine without them skips the tests instead of failing while they are
// registered.
INSTANTIATE_TEST_SUITE_P(Volumes, CraftedVolume, ::testing::ValuesIn(crafted()), case_name);

}  // namespace
}  // namespace kotune::test
