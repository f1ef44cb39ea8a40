// Ko.exe read and customized inside FAT volumes that mkfs.fat and mtools
// make, through the rewrite the run makes on a host folder; mtools and
// fsck.fat then say what the volume holds.
#include "disk/fat_file_system.h"
#include "rewrite/image_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "diag/error_log.h"
#include "disk/layouts.h"
#include "target/target_file.h"
#include "run/target.h"
#include "target/rewrite_target.h"
#include "files/dos_names.h"
#include "files/open_for_reading.h"
#include "sparse_image.h"
#include "support/fat_images.h"
#include "support/host_tools.h"

namespace kotune::test {
namespace {

const FatKind kKinds[] = {
    {"FAT12_512", 12, 512, 1, 1440},   {"FAT12_1024", 12, 1024, 1, 1232}, {"FAT12_4096", 12, 4096, 1, 8192},
    {"FAT16_512", 16, 512, 4, 32768},  {"FAT16_2048", 16, 2048, 1, 32768}, {"FAT16_4096", 16, 4096, 2, 65536},
    {"FAT32_512", 32, 512, 1, 40960},  {"FAT32_1024", 32, 1024, 1, 70000},
};

enum class Place {
  root,            // KO.EXE with the long name Ko.exe, as mcopy makes it
  sjis_directory,  // KO.EXE in a directory whose code page 932 name begins with 0xE5
  fragmented,      // KO.EXE in clusters apart from one another
  long_name_only,  // the 8.3 name KO~1.EXE, and Ko.exe only as its long name
};

constexpr const char* kPlaceNames[] = {"Root", "SjisDirectory", "Fragmented", "LongNameOnly"};

// The directory as DOS names it: 蜿プ, whose first byte the entry keeps as 0x05.
const std::string kSjisDir = "\xE5\x8F\x83\x76";
const std::string kSjisDirEntry = std::string("\x05\x8F\x83\x76    ") + "   ";

struct Case {
  FatKind kind;
  Place place;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.kind.name << " " << kPlaceNames[static_cast<int>(c.place)]; }

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.kind.name) + "_" + kPlaceNames[static_cast<int>(info.param.place)];
}

std::vector<Case> table() {
  std::vector<Case> cases;
  for (const FatKind& kind : kKinds) {
    for (Place place : {Place::root, Place::sjis_directory, Place::fragmented, Place::long_name_only}) {
      cases.push_back({kind, place});
    }
  }
  return cases;
}

// A synthetic Ko.exe whose block crosses the boundary of two clusters.
SampleExe sample_crossing(std::uint64_t cluster_bytes) {
  for (std::size_t size = std::max<std::size_t>(16384, 3 * cluster_bytes);; size += 2) {
    std::size_t block = size / 2 + kSampleSignatureAt + 24;
    if (block % cluster_bytes + kBlockSize > cluster_bytes) return make_sample_exe(size);
  }
}

void put(std::string& image, std::size_t at, std::string_view bytes) { image.replace(at, bytes.size(), bytes); }

class FatVolumeTable : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (std::string missing = missing_tools(fat_tools()); !missing.empty()) GTEST_SKIP() << missing;
    const Case& c = GetParam();
    image_ = dir_.file("disk.img");
    std::string why;
    ASSERT_TRUE(make_fat_image(image_, c.kind, why)) << why;
    layout_ = fat_layout(image_);
    ASSERT_GT(layout_.cluster_bytes, 0u);
    sample_ = sample_crossing(layout_.cluster_bytes);
    std::string host_exe = dir_.file("ko.bin");
    ASSERT_TRUE(kotune::write_file(host_exe, sample_.bytes));
    // 11 seconds: FAT keeps 10.
    set_file_time(host_exe, utc(2024, 5, 6, 7, 8, 11));

    std::string ko = "KO.EXE";
    switch (c.place) {
      case Place::root:
        ko = "Ko.exe";
        mtools_path_ = "Ko.exe";
        break;
      case Place::sjis_directory:
        ASSERT_EQ(run_tool({"mmd", "-i", image_, "::SUBDIR"}).status, 0);
        ko = "SUBDIR/KO.EXE";
        mtools_path_ = ko;
        dos_dir_ = kSjisDir;
        break;
      case Place::fragmented: {
        // Files of one cluster each, every other one removed: the free
        // clusters, which mcopy fills from the first, stand apart.
        std::string one = dir_.file("one");
        write_file(one, std::string(static_cast<std::size_t>(layout_.cluster_bytes), 'x'));
        std::size_t holes = sample_.bytes.size() / layout_.cluster_bytes + 2;
        for (std::size_t i = 0; i < 2 * holes; ++i) {
          ASSERT_EQ(run_tool({"mcopy", "-i", image_, one, "::F" + std::to_string(i)}).status, 0);
        }
        for (std::size_t i = 0; i < 2 * holes; i += 2) {
          ASSERT_EQ(run_tool({"mdel", "-i", image_, "::F" + std::to_string(i)}).status, 0);
        }
        if (c.kind.fat_type == 32) {
          // FAT32's hint of the next free cluster to "unknown", which sends
          // mcopy to the first free one.
          std::string bytes = read_file(image_);
          std::size_t info = get_field(bytes.data(), fat_boot_sector::fat32::kInfoSector) * layout_.sector_bytes;
          set_field(bytes.data() + info, fat_boot_fsinfo::kNextCluster, 0xFFFFFFFF);
          write_file(image_, bytes);
        }
        mtools_path_ = ko;
        break;
      }
      case Place::long_name_only:
        ko = "Ko.exe";
        mtools_path_ = "Ko.exe";
        break;
    }
    ToolRun copied = run_tool({"mcopy", "-m", "-i", image_, host_exe, "::" + ko});
    ASSERT_EQ(copied.status, 0) << copied.output;
    clusters_ = fat_clusters(image_, mtools_path_);
    ASSERT_EQ(clusters_.size(), (sample_.bytes.size() + layout_.cluster_bytes - 1) / layout_.cluster_bytes);
    if (c.place == Place::fragmented) {
      std::size_t first = sample_.block_offset / layout_.cluster_bytes;
      std::size_t last = (sample_.block_offset + kBlockSize - 1) / layout_.cluster_bytes;
      bool apart = false;
      for (std::size_t i = first; i < last; ++i) apart = apart || clusters_[i + 1] != clusters_[i] + 1;
      ASSERT_TRUE(apart) << "the block lies in clusters that follow one another";
    }

    std::string bytes = read_file(image_);
    entry_name_ = c.place == Place::long_name_only ? "KO~1    EXE" : "KO      EXE";
    if (c.place == Place::sjis_directory) {
      std::size_t at = only_place(bytes, std::string("SUBDIR     \x10", 12));
      ASSERT_NE(at, std::string::npos);
      put(bytes, at, kSjisDirEntry);
    }
    if (c.place == Place::long_name_only) {
      // As a rename through fusefat leaves it: DOS finds no KO.EXE.
      std::size_t at = only_place(bytes, "KO      EXE");
      ASSERT_NE(at, std::string::npos);
      put(bytes, at, entry_name_);
      char* slot = bytes.data() + at - msdos_dir_slot::kBytes;
      ASSERT_EQ(get_field(slot, msdos_dir_slot::kAttr), msdos_dir_entry::kAttrLongName);
      set_field(slot, msdos_dir_slot::kAliasChecksum, short_name_checksum(entry_name_));
    }
    write_file(image_, bytes);
    entry_at_ = only_place(bytes, entry_name_);
    ASSERT_NE(entry_at_, std::string::npos);
    ASSERT_EQ(fsck_complaints(image_), "");
  }

  // Takes back the name mtools cannot write.
  void restore_names() {
    if (GetParam().place != Place::sjis_directory) return;
    std::string bytes = read_file(image_);
    std::size_t at = only_place(bytes, kSjisDirEntry + "\x10");
    ASSERT_NE(at, std::string::npos);
    put(bytes, at, "SUBDIR     ");
    write_file(image_, bytes);
  }

  std::uint16_t time_word(const std::string& bytes) const {
    return static_cast<std::uint16_t>(get_field(bytes.data() + entry_at_, msdos_dir_entry::kTime));
  }

  // The image with `block` in Ko.exe's clusters and `seconds` in its entry.
  std::string expected_image(std::string bytes, std::string_view block, unsigned seconds) const {
    for (std::size_t i = 0; i < block.size(); ++i) {
      std::size_t at = sample_.block_offset + i;
      std::uint64_t place = layout_.cluster_offset(clusters_[at / layout_.cluster_bytes]) + at % layout_.cluster_bytes;
      bytes[place] = block[i];
    }
    std::uint16_t time = static_cast<std::uint16_t>((time_word(bytes) & ~0x1Fu) | seconds);
    set_field(bytes.data() + entry_at_, msdos_dir_entry::kTime, time);
    return bytes;
  }

  // Writes `block` with the time's seconds field `seconds` as a run does.
  void customize(const std::string& block, unsigned seconds, std::string& log_text) {
    int fd = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    UniqueFd image_fd(real_file_system(), fd);
    VolumeProblem problem;
    std::uint64_t size = read_file(image_).size();
    std::unique_ptr<FatFileSystem> fat = FatFileSystem::open(real_file_system(), fd, 0, size, problem);
    ASSERT_TRUE(fat) << problem.text();
    TargetFile exe;
    ASSERT_EQ(read_target(*fat, dos_dir_.empty() ? "." : dos_dir_, "Ko.exe", exe, ReadPurpose::rewrite), ReadStatus::ok)
        << fat->problem().text();
    ASSERT_EQ(exe.block_offset, sample_.block_offset);
    ASSERT_TRUE(exe.time);
    exe.time->fields.set_two_seconds(seconds);
    StringSink errors;
    ErrorLog log(&errors);
    WriteReport report;
    JournalSite journal;
    UniqueFd image_dir;
    int error = 0;
    ASSERT_TRUE(image_journal_site(real_file_system(), image_, fd, *fat, image_dir, journal, error)) << error;
    bool written = rewrite_target(*fat, exe, std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()),
                                  report, &journal);
    say_report(log, report);
    ASSERT_TRUE(written) << errors.text;
    log_text = errors.text;
  }

  TempDir dir_;
  std::string image_;
  FatLayout layout_;
  SampleExe sample_;
  std::string mtools_path_;
  std::string dos_dir_;
  std::string entry_name_;
  std::size_t entry_at_ = 0;
  std::vector<std::uint32_t> clusters_;
};

TEST_P(FatVolumeTable, ReadsWhatMcopyTakesOut) {
  int fd = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  UniqueFd image_fd(real_file_system(), fd);
  VolumeProblem problem;
  std::unique_ptr<FatFileSystem> fat =
      FatFileSystem::open(real_file_system(), fd, 0, read_file(image_).size(), problem);
  ASSERT_TRUE(fat) << problem.text();
  const FatBootSector& boot = fat->boot_sector();
  EXPECT_EQ(boot.fat_type, GetParam().kind.fat_type);
  EXPECT_EQ(boot.fat_type, layout_.fat_bits);
  EXPECT_EQ(boot.bytes_per_sector, layout_.sector_bytes);
  EXPECT_EQ(boot.cluster_bytes, layout_.cluster_bytes);
  EXPECT_EQ(boot.cluster_count, layout_.clusters);
  EXPECT_EQ(boot.fat_offset, layout_.fat_offset);
  EXPECT_EQ(boot.data_offset, layout_.data_offset);
  if (boot.fat_type != 32) {
    EXPECT_EQ(boot.root_offset, layout_.root_offset);
  }
  EXPECT_EQ(boot.label, "KOTUNE");

  std::string dir = dos_dir_.empty() ? "." : dos_dir_;
  std::string path = resolve_dos_name(*fat, dir, "Ko.exe");
  UniqueFd file = open_for_reading(*fat, path);
  ASSERT_TRUE(file.valid()) << path << ": " << fat->problem().text();
  std::string bytes(sample_.bytes.size() + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    Result<std::size_t> n = fat->read(file.get(), bytes.data() + got, bytes.size() - got);
    ASSERT_TRUE(n.ok()) << std::strerror(n.error);
    if (n.value == 0) break;
    got += n.value;
  }
  bytes.resize(got);
  EXPECT_TRUE(bytes == as_string(sample_.bytes));
  Result<FileStat> st = fat->fstat(file.get());
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st.value.regular);
  EXPECT_EQ(st.value.size, sample_.bytes.size());
  EXPECT_EQ(st.value.modified.seconds, utc(2024, 5, 6, 7, 8, 10));
  EXPECT_EQ(st.value.links, 1u);

  Result<std::vector<std::string>> names = fat->list_directory(dir);
  ASSERT_TRUE(names.ok());
  std::optional<std::string> found = dos_entry_name(names.value, "Ko.exe");
  ASSERT_TRUE(found);
  if (GetParam().place == Place::long_name_only) {
    EXPECT_EQ(*found, "Ko.exe");
    EXPECT_NE(std::find(names.value.begin(), names.value.end(), "KO~1.EXE"), names.value.end());
  }
  if (GetParam().place == Place::sjis_directory) {
    Result<std::vector<std::string>> root = fat->list_directory(".");
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root.value, (std::vector<std::string>{".", "..", kSjisDir}));
  }
  ASSERT_NO_FATAL_FAILURE(restore_names());
  EXPECT_TRUE(bytes == mcopy_out(dir_, image_, mtools_path_));
}

TEST_P(FatVolumeTable, CustomizedInPlaceAndResetAgain) {
  std::string before = read_file(image_);
  std::uint16_t old_time = time_word(before);
  std::string block(kBlockSize, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 26);

  std::string log;
  ASSERT_NO_FATAL_FAILURE(customize(block, 1, log));
  EXPECT_EQ(log, "");
  std::string after = read_file(image_);
  std::string expected = expected_image(before, block, 1);
  ASSERT_EQ(after.size(), expected.size());
  std::size_t differs = std::mismatch(after.begin(), after.end(), expected.begin()).first - after.begin();
  EXPECT_EQ(differs, after.size()) << "the first byte that differs from the expected image is at " << differs;
  EXPECT_EQ(time_word(after) & 0x1F, 1) << "2 seconds";
  EXPECT_EQ(time_word(after) >> 5, old_time >> 5) << "the hour and minute";
  EXPECT_EQ(fsck_complaints(image_), "");

  std::string old_block(reinterpret_cast<const char*>(sample_.bytes.data() + sample_.block_offset), kBlockSize);
  ASSERT_NO_FATAL_FAILURE(customize(old_block, 0, log));
  EXPECT_EQ(log, "");
  after = read_file(image_);
  EXPECT_TRUE(after == expected_image(before, old_block, 0));
  EXPECT_EQ(time_word(after) & 0x1F, 0);
  EXPECT_EQ(fsck_complaints(image_), "");

  ASSERT_NO_FATAL_FAILURE(restore_names());
  std::string customized = as_string(sample_.bytes);
  EXPECT_EQ(mcopy_out(dir_, image_, mtools_path_), customized);
}

TEST_P(FatVolumeTable, McopyTakesOutTheNewBytes) {
  std::string block(kBlockSize, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
  std::string log;
  ASSERT_NO_FATAL_FAILURE(customize(block, 1, log));
  ASSERT_NO_FATAL_FAILURE(restore_names());
  std::string expected = as_string(sample_.bytes);
  expected.replace(sample_.block_offset, kBlockSize, block);
  EXPECT_TRUE(mcopy_out(dir_, image_, mtools_path_) == expected);
  EXPECT_EQ(fsck_complaints(image_), "");
}

INSTANTIATE_TEST_SUITE_P(Images, FatVolumeTable, ::testing::ValuesIn(table()), case_name);

// The fuzzer's seeds (tools/make_fat_corpus.sh) reach as far as Ko.exe's block.
TEST(FatSeeds, EachIsAVolumeWithKoExe) {
  std::size_t seeds = 0;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KOTUNE_CORPUS_DIR) / "fat_volume")) {
    // The others are inputs that a fuzzer once failed on.
    if (!entry.path().filename().string().starts_with("fat")) continue;
    ++seeds;
    SparseImage host(read_file(entry.path().string()));
    VolumeProblem problem;
    std::unique_ptr<FatFileSystem> fat = FatFileSystem::open(host, SparseImage::kFd, 0, host.size(), problem);
    ASSERT_TRUE(fat) << entry.path() << ": " << problem.text();
    TargetFile exe;
    ASSERT_EQ(read_target(*fat, ".", "Ko.exe", exe, ReadPurpose::block), ReadStatus::ok) << entry.path();
    EXPECT_TRUE(exe.block_offset) << entry.path();
  }
  EXPECT_GE(seeds, 6u);
}

}  // namespace
}  // namespace kotune::test
