// Ko.exe inside disk images, customized with --image and nothing mounted: a
// bare FAT12, FAT16 or FAT32 volume, or one in a partition of an MBR or a
// PC-98 table, each raw or in an HDI, FDI, NHD or fixed VHD container, or at
// an offset. The images are made by mkfs.fat, mtools, sfdisk and parted;
// the containers' headers are written here. After a customization and after
// a reset, mcopy must take out the bytes the same run gives on the host, the
// entry's time must keep its date, hour and minute with the new seconds,
// fsck.fat must find the volume clean, and no other byte of the image may
// have changed.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <ostream>

#include "disk/layouts.h"
#include "support/disk_images.h"
#include "support/host_tools.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

enum class Table { none, mbr, mbr_logical, pc98 };
enum class Wrap { raw, hdi, fdi, nhd, vhd, offset };

struct ImageKind {
  const char* name;
  int fat;
  unsigned sector;  // the volume's, as mkfs.fat -S makes it
  std::uint64_t volume_kib;
  Table table = Table::none;
  Wrap wrap = Wrap::raw;
  std::string dir = {};   // where Ko.exe is, in mtools' terms ("" for the root)
  bool sjis_dir = false;  // dir's 8.3 name then becomes 0xE5 0x40 (stored as 0x05 0x40)
  bool long_name = false;  // stored as "Ko.exe": a long name over the 8.3 KO.EXE
  bool fragmented = false;  // the block crosses from one run of clusters into another
  int cluster_sectors = 1;
  bool utf8 = false;  // every run under a UTF-8 locale, DIR then given in UTF-8
};

void PrintTo(const ImageKind& kind, std::ostream* out) { *out << kind.name; }

const ImageKind kKinds[] = {
    {"Floppy_FAT12_512", 12, 512, 1440},
    {"Floppy_FAT12_512_FDI", 12, 512, 1440, Table::none, Wrap::fdi, "KO"},
    {"Floppy_FAT12_1024_LongName", 12, 1024, 1232, Table::none, Wrap::raw, "", false, true},
    {"Bare_FAT16_512_SjisDir", 16, 512, 8192, Table::none, Wrap::raw, "ZZ", true},
    {"Bare_FAT16_1024_Fragmented", 16, 1024, 8192, Table::none, Wrap::raw, "", false, false, true},
    {"Bare_FAT16_4096", 16, 4096, 20480},
    {"Bare_FAT16_2048_Offset", 16, 2048, 12288, Table::none, Wrap::offset, "DOS"},
    {"Bare_FAT32_512", 32, 512, 34816, Table::none, Wrap::raw, "DOS/KO"},
    {"Mbr_FAT16_512", 16, 512, 8192, Table::mbr},
    {"Mbr_FAT16_1024_Fragmented", 16, 1024, 8192, Table::mbr, Wrap::raw, "KO", false, false, true},
    {"Mbr_FAT32_512_VHD", 32, 512, 34816, Table::mbr, Wrap::vhd},
    {"Mbr_FAT12_512_HDI", 12, 512, 2048, Table::mbr, Wrap::hdi, "", false, true},
    {"MbrLogical_FAT16_512", 16, 512, 8192, Table::mbr_logical, Wrap::raw, "ZZ", true},
    {"MbrLogical_FAT16_1024_NHD", 16, 1024, 8192, Table::mbr_logical, Wrap::nhd},
    {"MbrLogical_FAT12_512_VHD", 12, 512, 2048, Table::mbr_logical, Wrap::vhd, "DOS"},
    {"Pc98_FAT16_1024", 16, 1024, 8192, Table::pc98},
    {"Pc98_FAT16_512_HDI", 16, 512, 8192, Table::pc98, Wrap::hdi, "ZZ", true},
    {"Pc98_FAT12_1024_NHD", 12, 1024, 2048, Table::pc98, Wrap::nhd, "", false, false, true},
    {"Pc98_FAT16_1024_VHD", 16, 1024, 8192, Table::pc98, Wrap::vhd, "", false, true},
    {"Mbr_FAT16_1024_SjisDirInUtf8", 16, 1024, 8192, Table::mbr, Wrap::raw, "ZZ", true, false, false, 1, true},
};

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kOffsetPrefix = 32256;
// The 8.3 name the test gives a directory, and the code page 932 one it then stores instead.
constexpr std::string_view kPlainDirName = "ZZ         ";
const std::string kSjisDir = "\xE5\x40";
const std::string kSjisDirInUtf8 = "\xE8\x95\x81";  // the same character

struct BuiltImage {
  std::string path;
  std::uint64_t volume_offset = 0;  // in the file
  std::uint64_t volume_size = 0;
  std::vector<std::string> args;  // --image=... and --partition=N
  std::uint64_t sjis_entry = 0;   // where the renamed directory's entry is, when there is one
};

std::string mtools_name(const ImageKind& kind) { return kind.long_name ? "Ko.exe" : "KO.EXE"; }

std::string mtools_path(const ImageKind& kind) {
  return "::" + (kind.dir.empty() ? "" : kind.dir + "/") + mtools_name(kind);
}

std::string image_at(const std::string& path, std::uint64_t offset) {
  return offset == 0 ? path : path + "@@" + std::to_string(offset);
}

// Offsets, from the volume's start, of the 32-byte directory entries whose
// 8.3 name is `name` (11 bytes).
std::vector<std::uint64_t> entries_named(const std::string& image, std::uint64_t offset, std::uint64_t size,
                                         std::string_view name) {
  std::string bytes = read_at(image, offset, static_cast<std::size_t>(size));
  std::vector<std::uint64_t> found;
  namespace dir_entry = msdos_dir_entry;
  for (std::size_t at = 0; at + dir_entry::kBytes <= bytes.size(); at += dir_entry::kBytes) {
    const char* e = bytes.data() + at;
    if (field_text(e, dir_entry::kName) == name && (get_field(e, dir_entry::kAttr) & dir_entry::kAttrVolume) == 0) {
      found.push_back(at);
    }
  }
  return found;
}

// Puts Ko.exe (and what the kind asks for around it) into the volume file.
void fill_volume(const ImageKind& kind, const std::string& volume, const TempDir& scratch, const SampleExe& sample) {
  std::vector<std::string> make = {"mkfs.fat", "-F", std::to_string(kind.fat), "-S", std::to_string(kind.sector),
                                   "-n", "KOTUNE"};
  if (kind.cluster_sectors != 0) {
    make.push_back("-s");
    make.push_back(std::to_string(kind.cluster_sectors));
  }
  make.push_back(volume);
  make_sparse(volume, kind.volume_kib * 1024);
  run_or_throw(make);
  std::string dir;
  std::size_t from = 0;
  while (from < kind.dir.size()) {
    std::size_t slash = kind.dir.find('/', from);
    if (slash == std::string::npos) slash = kind.dir.size();
    dir += (dir.empty() ? "" : "/") + kind.dir.substr(from, slash - from);
    run_or_throw({"mmd", "-i", volume, "::" + dir});
    from = slash + 1;
  }
  std::string prefix = "::" + (kind.dir.empty() ? "" : kind.dir + "/");
  if (kind.fragmented) {
    // A gap of clusters that ends inside the block: Ko.exe fills it, then goes on behind C.
    std::size_t cluster = std::size_t{kind.sector} * static_cast<std::size_t>(kind.cluster_sectors);
    std::size_t gap = (sample.block_offset + 1000) / cluster;
    write_file(scratch.file("A"), std::string(cluster, 'a'));
    write_file(scratch.file("B"), std::string(gap * cluster, 'b'));
    write_file(scratch.file("C"), std::string(cluster, 'c'));
    for (const char* name : {"A", "B", "C"}) run_or_throw({"mcopy", "-i", volume, scratch.file(name), prefix + name});
    run_or_throw({"mdel", "-i", volume, prefix + "B"});
  }
  std::string source = scratch.file(mtools_name(kind));
  write_file(source, as_string(sample.bytes));
  set_file_time(source, kOldTime);
  run_or_throw({"mcopy", "-m", "-i", volume, source, mtools_path(kind)});
}

// The disk around the volume: `volume_at` is where the volume goes in it.
std::uint64_t make_disk(const ImageKind& kind, const std::string& volume, const std::string& disk) {
  std::uint64_t size = size_of(volume);
  std::uint64_t sectors = size / 512;
  std::string type = kind.fat == 12 ? "1" : kind.fat == 16 ? "6" : "c";
  switch (kind.table) {
    case Table::none:
      make_sparse(disk, 0);
      copy_into(volume, disk, 0);
      return 0;
    case Table::mbr: {
      make_sparse(disk, kMiB + size + kMiB);
      std::string script = "label: dos\nstart=2048, size=" + std::to_string(sectors) + ", type=" + type + "\n";
      write_file(disk + ".sfdisk", script);
      run_or_throw({"sh", "-c", "sfdisk -q --no-reread --no-tell-kernel \"$0\" < \"$0.sfdisk\"", disk});
      copy_into(volume, disk, kMiB);
      return kMiB;
    }
    case Table::mbr_logical: {
      // A FAT12 primary partition first, then the extended one with the volume as its second logical partition.
      std::uint64_t logical = 8192 + 4096;
      make_sparse(disk, (logical + sectors) * 512 + kMiB);
      std::string script = "label: dos\nstart=2048, size=4096, type=1\nstart=6144, size=" +
                           std::to_string(logical + sectors - 6144) + ", type=5\nstart=8192, size=1024, type=83\n" +
                           "start=" + std::to_string(logical) + ", size=" + std::to_string(sectors) + ", type=" + type +
                           "\n";
      write_file(disk + ".sfdisk", script);
      run_or_throw({"sh", "-c", "sfdisk -q --no-reread --no-tell-kernel \"$0\" < \"$0.sfdisk\"", disk});
      run_or_throw({"mkfs.fat", "-F", "12", "-n", "FIRST", "--offset", "2048", disk, "2048"});
      copy_into(volume, disk, logical * 512);
      return logical * 512;
    }
    case Table::pc98: {
      make_sparse(disk, kMiB + size + kMiB);
      run_or_throw({"parted", "-s", disk, "mklabel", "pc98", "mkpart", "primary", "fat16", "1MiB",
            std::to_string((kMiB + size) / kMiB) + "MiB"});
      copy_into(volume, disk, kMiB);
      return kMiB;
    }
  }
  return 0;
}

BuiltImage build(const ImageKind& kind, const TempDir& scratch, const SampleExe& sample) {
  BuiltImage built;
  std::string volume = scratch.file("volume");
  fill_volume(kind, volume, scratch, sample);
  built.volume_size = size_of(volume);
  built.path = scratch.file("disk.img");
  built.volume_offset = make_disk(kind, volume, built.path);
  std::uint64_t disk_size = size_of(built.path);
  std::string offset_mark;
  switch (kind.wrap) {
    case Wrap::raw:
      break;
    case Wrap::hdi:
      wrap_file(built.path, anex86_header(disk_size, {}));
      built.volume_offset += 4096;
      break;
    case Wrap::fdi:
      wrap_file(built.path, anex86_header(disk_size, {2, 18, 512}));
      built.volume_offset += 4096;
      break;
    case Wrap::nhd:
      wrap_file(built.path, nhd_header(disk_size, {}));
      built.volume_offset += 512;
      break;
    case Wrap::vhd:
      wrap_file(built.path, "", vhd_footer(disk_size));
      break;
    case Wrap::offset:
      wrap_file(built.path, std::string(kOffsetPrefix, '\xF6'));
      built.volume_offset += kOffsetPrefix;
      offset_mark = "@@" + std::to_string(kOffsetPrefix);
      break;
  }
  if (kind.wrap == Wrap::fdi || kind.wrap == Wrap::hdi || kind.wrap == Wrap::nhd) {
    std::string renamed = built.path.substr(0, built.path.size() - 3) +
                          (kind.wrap == Wrap::fdi ? "fdi" : kind.wrap == Wrap::hdi ? "hdi" : "nhd");
    if (rename(built.path.c_str(), renamed.c_str()) != 0) throw std::runtime_error("cannot rename the image");
    built.path = renamed;
  }
  std::string dir = kind.dir;
  if (kind.sjis_dir) {
    std::vector<std::uint64_t> found = entries_named(built.path, built.volume_offset, built.volume_size, kPlainDirName);
    if (found.size() != 1) throw std::runtime_error("no single entry for the directory to rename");
    built.sjis_entry = built.volume_offset + found[0];
    write_at(built.path, built.sjis_entry, "\x05\x40");
    dir = kind.utf8 ? kSjisDirInUtf8 : kSjisDir;
  }
  built.args = {"--image=" + built.path + offset_mark + (dir.empty() ? "" : "::" + dir)};
  if (kind.table == Table::mbr_logical) built.args.push_back("--partition=2");
  return built;
}

struct HostRuns {
  Outcome customize, reset, dump;
  std::string customized, reset_bytes;
};

std::vector<std::string> locale_of(const ImageKind& kind) {
  if (kind.utf8) return {"LC_ALL=C.UTF-8"};
  return {};
}

// The same runs on the same Ko.exe in a host folder.
HostRuns host_runs(const SampleExe& sample, const std::string& config, const std::vector<std::string>& env) {
  TempDir dir;
  write_file(dir.file("Ko.exe"), as_string(sample.bytes));
  write_file(dir.file("Ko.cfg"), config);
  HostRuns runs;
  runs.customize = run_binary({}, dir.path(), env);
  runs.customized = read_file(dir.file("Ko.exe"));
  runs.dump = run_program(KODUMP_BINARY, {}, dir.path(), env);
  runs.reset = run_binary({"-i"}, dir.path(), env);
  runs.reset_bytes = read_file(dir.file("Ko.exe"));
  return runs;
}

std::size_t differing(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n + std::max(a.size(), b.size()) - std::min(a.size(), b.size());
}

// What mcopy takes out of the image: Ko.exe's bytes and its time.
struct TakenOut {
  std::string bytes;
  FileTime time;
};

TakenOut take_out(const ImageKind& kind, const BuiltImage& built, const TempDir& scratch) {
  std::string image = built.path;
  if (kind.sjis_dir) {
    // mtools is given the directory by the name it had.
    image = scratch.file("renamed-back.img");
    make_sparse(image, 0);
    copy_into(built.path, image, 0);
    write_at(image, built.sjis_entry, std::string(kPlainDirName.substr(0, 2)));
  }
  std::string out = scratch.file("taken-out");
  unlink(out.c_str());
  run_or_throw({"mcopy", "-n", "-m", "-i", image_at(image, built.volume_offset), mtools_path(kind), out});
  return {read_file(out), file_time(out)};
}

::testing::AssertionResult fsck_clean(const BuiltImage& built, const TempDir& scratch) {
  std::string volume = scratch.file("checked-volume");
  make_sparse(volume, 0);
  copy_into(built.path, volume, 0, built.volume_offset, built.volume_size);
  ToolRun run = run_tool({"fsck.fat", "-n", volume});
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fsck.fat -n: status " << run.status << ": " << run.output;
}

// Every byte that changed is one of Ko.exe's (as many as changed in the host's
// file) or of its entry's time of day: the dates stay.
::testing::AssertionResult only_the_file_changed(const std::string& before, const std::string& after,
                                                 std::uint64_t entry, std::size_t file_changes) {
  if (before.size() != after.size()) {
    return ::testing::AssertionFailure() << "the image has " << after.size() << " bytes, it had " << before.size();
  }
  std::size_t elsewhere = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (i >= entry && i < entry + msdos_dir_entry::kBytes) {
      std::size_t field = i - entry;
      if (field >= msdos_dir_entry::kTime.at && field < msdos_dir_entry::kTime.end()) continue;
      return ::testing::AssertionFailure() << "byte " << field << " of Ko.exe's directory entry changed";
    }
    ++elsewhere;
  }
  if (elsewhere == file_changes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << elsewhere << " bytes outside the entry changed, Ko.exe's changes are "
                                       << file_changes;
}

class DiskImage : public ::testing::TestWithParam<ImageKind> {};

TEST_P(DiskImage, CustomizeAndResetAsOnTheHost) {
  const ImageKind& kind = GetParam();
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  const SampleExe sample = make_sample_exe();
  const std::string config = read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg");
  const std::vector<std::string> env = locale_of(kind);
  HostRuns host = host_runs(sample, config, env);
  ASSERT_EQ(host.customize.status, 0);
  ASSERT_EQ(host.reset.status, 0);

  TempDir scratch;
  BuiltImage built = build(kind, scratch, sample);
  std::vector<std::uint64_t> entries =
      entries_named(built.path, built.volume_offset, built.volume_size, "KO      EXE");
  ASSERT_EQ(entries.size(), 1u);
  std::uint64_t entry = built.volume_offset + entries[0];
  // The configuration on the host, beside a Ko.exe that the run must leave alone.
  TempDir work;
  write_file(work.file("Ko.cfg"), config);
  write_file(work.file("Ko.exe"), as_string(sample.bytes));

  std::string before = read_file(built.path);
  std::vector<std::string> check_args = built.args;
  check_args.push_back("--check");
  Outcome checked = run_binary(check_args, work.path(), env);
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
  EXPECT_TRUE(read_file(built.path) == before) << "--check changed the image";

  Outcome customize = run_binary(built.args, work.path(), env);
  ASSERT_EQ(customize.status, 0) << customize.err;
  EXPECT_EQ(customize.out, host.customize.out);
  EXPECT_EQ(customize.err, "");
  std::string customized = read_file(built.path);
  EXPECT_TRUE(only_the_file_changed(before, customized, entry, differing(as_string(sample.bytes), host.customized)));
  TakenOut out = take_out(kind, built, scratch);
  EXPECT_TRUE(out.bytes == host.customized) << "mcopy takes out other bytes than the host's customization gives";
  EXPECT_EQ(out.time, (FileTime{utc(2024, 5, 6, 12, 34, 2), 0}));
  EXPECT_TRUE(fsck_clean(built, scratch));

  std::vector<std::string> dump_args = built.args;
  Outcome dumped = run_program(KODUMP_BINARY, dump_args, work.path(), env);
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.out, host.dump.out);
  EXPECT_EQ(dumped.err, "");

  std::vector<std::string> reset_args = built.args;
  reset_args.push_back("-i");
  Outcome reset = run_binary(reset_args, work.path(), env);
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(reset.out, host.reset.out);
  EXPECT_EQ(reset.err, "");
  std::string after_reset = read_file(built.path);
  EXPECT_TRUE(only_the_file_changed(customized, after_reset, entry, differing(host.customized, host.reset_bytes)));
  out = take_out(kind, built, scratch);
  EXPECT_TRUE(out.bytes == host.reset_bytes) << "mcopy takes out other bytes than the host's reset gives";
  EXPECT_EQ(out.time, (FileTime{utc(2024, 5, 6, 12, 34, 0), 0}));
  EXPECT_TRUE(fsck_clean(built, scratch));

  EXPECT_EQ(read_file(work.file("Ko.exe")), as_string(sample.bytes)) << "the host's Ko.exe was written";
}

std::string kind_name(const ::testing::TestParamInfo<ImageKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kinds, DiskImage, ::testing::ValuesIn(kKinds), kind_name);

// A run waits for the image's lock, which a run holds from before it reads
// Ko.exe until its write is done.
TEST(DiskImageLock, ARunWaitsForTheImagesLock) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  const SampleExe sample = make_sample_exe();
  TempDir scratch;
  BuiltImage built = build(kKinds[0], scratch, sample);
  TempDir work;
  write_file(work.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  const std::string before = read_file(built.path);

  int held = open(built.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = start_tool({KOTUNE_BINARY, "--directory=" + work.path(), built.args[0]}, out);
  close(out);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_for_exit(pid, std::chrono::milliseconds(500)), -1) << "the run did not wait";
  EXPECT_TRUE(read_file(built.path) == before) << "the image was written under another's lock";
  close(held);
  EXPECT_EQ(wait_for_exit(pid, std::chrono::seconds(20)), 0);
  EXPECT_FALSE(read_file(built.path) == before) << "the run did not customize the image";
}

}  // namespace
}  // namespace kotune::test
