// Ko.exe inside the disks that grow as they fill, each made by qemu-img from
// a raw disk the test builds (a FAT12 or FAT16 volume, Ko.exe in the root or
// a folder, fragmented, or in an MBR partition): after a customization and
// after a reset, qemu-img's raw view of the disk must equal the raw disk
// customized directly, qemu-img check must find it clean where it checks the
// kind, the file keeps its size, and kodump reads it as on the raw disk.
// What cannot be written in place is refused with its reason, status 255,
// the file byte-identical.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>

#include "base/crc32c.h"
#include "disk/layouts.h"
#include "disk/vhdx_layouts.h"
#include "disk/virtual_disk_layouts.h"
#include "support/disk_images.h"
#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

enum class Layout { bare, mbr };

struct RawDisk {
  const char* name;
  int fat;
  std::uint64_t volume_kib;
  Layout layout = Layout::bare;
  std::string dir = {};     // in mtools' terms, "" for the root
  bool fragmented = false;  // a gap of clusters inside the block
};

struct VirtualKind {
  const char* name;
  std::vector<std::string> convert;  // qemu-img convert's format options
  bool checked;                      // qemu-img check checks this format
  // Makes the image from the raw disk instead, where qemu-img makes no such kind.
  void (*make)(const std::string& raw, const std::string& image) = nullptr;
};

// qemu-img's VHDX with the current header's checksum broken: the other
// header, the older, is read instead.
void vhdx_damaged_current_header(const std::string& raw, const std::string& image) {
  run_or_throw({"qemu-img", "convert", "-f", "raw", "-O", "vhdx", raw, image});
  namespace hd = vhdx::header;
  std::string first = read_at(image, hd::kAt[0], hd::kBytes);
  std::string second = read_at(image, hd::kAt[1], hd::kBytes);
  bool first_current = get_field(first.data(), hd::kSequenceNumber) > get_field(second.data(), hd::kSequenceNumber);
  std::uint64_t at = first_current ? hd::kAt[0] : hd::kAt[1];
  std::string checksum = read_at(image, at + hd::kChecksum.at, hd::kChecksum.size);
  checksum[0] = static_cast<char>(checksum[0] ^ 0x5A);
  write_at(image, at + hd::kChecksum.at, checksum);
}

// A descriptor with `lines` as its extents, written at `image`.
void write_descriptor(const std::string& image, const std::string& lines) {
  write_file(image, "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\ncreateType=\"twoGbMaxExtentFlat\"\n\n"
                    "# Extent description\n" + lines + "\n# The Disk Data Base\n#DDB\n\nddb.adapterType = \"ide\"\n");
}

std::string beside(const std::string& image, const std::string& name) {
  return image.substr(0, image.rfind('/') + 1) + name;
}

// Three FLAT extents in two files: the first sixteen sectors in disk-a, the
// second eight of them after a gap, the rest in disk-b.
void several_flat_extents(const std::string& raw, const std::string& image) {
  std::uint64_t sectors = size_of(raw) / 512;
  std::string a = beside(image, "disk-a.vmdk");
  std::string b = beside(image, "disk-b.vmdk");
  make_sparse(a, 24 * 512);
  copy_into(raw, a, 0, 0, 8 * 512);
  copy_into(raw, a, 16 * 512, 8 * 512, 8 * 512);
  make_sparse(b, (sectors - 16) * 512);
  copy_into(raw, b, 0, 16 * 512, (sectors - 16) * 512);
  write_descriptor(image, "RW 8 FLAT \"disk-a.vmdk\" 0\nRW 8 FLAT \"disk-a.vmdk\" 16\nRW " +
                              std::to_string(sectors - 16) + " FLAT \"disk-b.vmdk\" 0\n");
}

const RawDisk kDisks[] = {
    {"Fat12Root", 12, 1440},
    {"Fat16Folder", 16, 8192, Layout::bare, "DOS"},
    {"Fat16Fragmented", 16, 8192, Layout::bare, "", true},
    {"MbrFat16", 16, 8192, Layout::mbr, "KO"},
    {"MbrFat12Fragmented", 12, 2048, Layout::mbr, "", true},
};

const VirtualKind kVirtualKinds[] = {
    {"DynamicVhd", {"-O", "vpc", "-o", "subformat=dynamic,force_size=on"}, false},
    {"Vdi", {"-O", "vdi"}, true},
    {"VmdkSparse", {"-O", "vmdk", "-o", "subformat=monolithicSparse"}, true},
    {"Qcow2", {"-O", "qcow2"}, true},
    {"Qcow2Version2", {"-O", "qcow2", "-o", "compat=0.10"}, true},
    {"Vhdx", {"-O", "vhdx"}, true},
    {"VhdxFixed", {"-O", "vhdx", "-o", "subformat=fixed"}, true},
    {"VhdxDamagedCurrentHeader", {}, false, vhdx_damaged_current_header},
    {"VmdkMonolithicFlat", {"-O", "vmdk", "-o", "subformat=monolithicFlat"}, true},
    {"VmdkTwoGbMaxExtentFlat", {"-O", "vmdk", "-o", "subformat=twoGbMaxExtentFlat"}, true},
    {"VmdkTwoGbMaxExtentSparse", {"-O", "vmdk", "-o", "subformat=twoGbMaxExtentSparse"}, true},
    {"VmdkSeveralFlatExtents", {}, true, several_flat_extents},
};

constexpr std::uint64_t kMiB = 1 << 20;

const std::vector<Tool>& tools() {
  static const std::vector<Tool> all = [] {
    std::vector<Tool> t = disk_tools();
    t.push_back({{"qemu-img"}, "qemu-utils"});
    return t;
  }();
  return all;
}

// The raw disk with Ko.exe (the sample) in it, made by mkfs.fat, mtools and sfdisk.
void build_raw(const RawDisk& disk, const TempDir& scratch, const SampleExe& sample, const std::string& path) {
  std::string volume = scratch.file("volume");
  make_sparse(volume, disk.volume_kib * 1024);
  run_or_throw({"mkfs.fat", "-F", std::to_string(disk.fat), "-s", "1", "-n", "KOTUNE", volume});
  std::string prefix = "::" + (disk.dir.empty() ? "" : disk.dir + "/");
  if (!disk.dir.empty()) run_or_throw({"mmd", "-i", volume, "::" + disk.dir});
  if (disk.fragmented) {
    // A free gap of clusters that ends inside the block: Ko.exe fills it, then goes on behind C.
    std::size_t gap = (sample.block_offset + 1000) / 512;
    write_file(scratch.file("A"), std::string(512, 'a'));
    write_file(scratch.file("B"), std::string(gap * 512, 'b'));
    write_file(scratch.file("C"), std::string(512, 'c'));
    for (const char* name : {"A", "B", "C"}) run_or_throw({"mcopy", "-i", volume, scratch.file(name), prefix + name});
    run_or_throw({"mdel", "-i", volume, prefix + "B"});
  }
  write_file(scratch.file("KO.EXE"), as_string(sample.bytes));
  run_or_throw({"mcopy", "-i", volume, scratch.file("KO.EXE"), prefix + "KO.EXE"});
  if (disk.layout == Layout::bare) {
    if (rename(volume.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename the volume");
    return;
  }
  std::uint64_t size = size_of(volume);
  make_sparse(path, kMiB + size + kMiB);
  std::string script = "label: dos\nstart=2048, size=" + std::to_string(size / 512) +
                       ", type=" + (disk.fat == 12 ? "1" : "6") + "\n";
  write_file(path + ".sfdisk", script);
  run_or_throw({"sh", "-c", "sfdisk -q --no-reread --no-tell-kernel \"$0\" < \"$0.sfdisk\"", path});
  copy_into(volume, path, kMiB);
}

std::string image_arg(const std::string& path, const RawDisk& disk) {
  return "--image=" + path + (disk.dir.empty() ? "" : "::" + disk.dir);
}

std::string raw_view(const std::string& image, const TempDir& scratch) {
  std::string out = scratch.file("view.raw");
  run_or_throw({"qemu-img", "convert", "-O", "raw", image, out});
  return read_file(out);
}

::testing::AssertionResult checked_clean(const VirtualKind& kind, const std::string& image) {
  if (!kind.checked) return ::testing::AssertionSuccess();
  ToolRun run = run_tool({"qemu-img", "check", image});
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qemu-img check: status " << run.status << ": " << run.output;
}

// kodump --list's lines after the first (which names the kind and the file's
// size), the image's path left out.
std::string volume_lines(std::string listing, const std::string& image) {
  listing.erase(0, listing.find('\n') + 1);
  for (std::size_t at; (at = listing.find(image)) != std::string::npos;) listing.erase(at, image.size());
  return listing;
}

struct Case {
  RawDisk disk;
  VirtualKind kind;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.disk.name << "_" << c.kind.name; }

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const VirtualKind& kind : kVirtualKinds) {
    for (const RawDisk& disk : kDisks) cases.push_back({disk, kind});
  }
  return cases;
}

class VirtualDisk : public ::testing::TestWithParam<Case> {};

TEST_P(VirtualDisk, CustomizedAndResetAsTheRawDisk) {
  const Case& c = GetParam();
  if (std::string missing = missing_tools(tools()); !missing.empty()) GTEST_SKIP() << missing;
  const SampleExe sample = make_sample_exe();
  TempDir scratch, work;
  write_file(work.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  std::string raw = scratch.file("disk.raw");
  build_raw(c.disk, scratch, sample, raw);
  std::string image = scratch.file("disk.virtual");
  if (c.kind.make) {
    c.kind.make(raw, image);
  } else {
    std::vector<std::string> convert = {"qemu-img", "convert", "-f", "raw"};
    convert.insert(convert.end(), c.kind.convert.begin(), c.kind.convert.end());
    convert.push_back(raw);
    convert.push_back(image);
    run_or_throw(convert);
  }

  // The raw disk customized directly, then reset: what the virtual one must become.
  std::string raw_before = read_file(raw);
  Outcome raw_dump = run_program(KODUMP_BINARY, {image_arg(raw, c.disk)}, work.path());
  ASSERT_NE(raw_dump.status, 2) << raw_dump.err;
  Outcome raw_list = run_program(KODUMP_BINARY, {"--list", raw}, work.path());
  Outcome raw_customize = run_binary({image_arg(raw, c.disk)}, work.path());
  ASSERT_EQ(raw_customize.status, 0) << raw_customize.err;
  std::string raw_customized = read_file(raw);
  ASSERT_NE(raw_customized, raw_before);
  Outcome raw_reset = run_binary({image_arg(raw, c.disk), "-i"}, work.path());
  ASSERT_EQ(raw_reset.status, 0) << raw_reset.err;
  std::string raw_reset_bytes = read_file(raw);

  std::uint64_t size = size_of(image);
  std::string before = read_file(image);
  Outcome checked = run_binary({image_arg(image, c.disk), "--check"}, work.path());
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_TRUE(read_file(image) == before) << "--check changed the image";

  Outcome dumped = run_program(KODUMP_BINARY, {image_arg(image, c.disk)}, work.path());
  EXPECT_EQ(dumped.status, raw_dump.status) << dumped.err;
  EXPECT_EQ(dumped.out, raw_dump.out);
  EXPECT_EQ(dumped.err, "");
  // The listing names the kind, then lists the volumes as on the raw disk.
  Outcome listed = run_program(KODUMP_BINARY, {"--list", image}, work.path());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(volume_lines(listed.out, image), volume_lines(raw_list.out, raw));

  Outcome customize = run_binary({image_arg(image, c.disk)}, work.path());
  ASSERT_EQ(customize.status, 0) << customize.err;
  EXPECT_EQ(customize.out, raw_customize.out);
  EXPECT_EQ(customize.err, "");
  EXPECT_EQ(size_of(image), size);
  EXPECT_TRUE(raw_view(image, scratch) == raw_customized) << "qemu-img's raw view differs from the raw customization";
  EXPECT_TRUE(checked_clean(c.kind, image));

  Outcome reset = run_binary({image_arg(image, c.disk), "-i"}, work.path());
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(reset.out, raw_reset.out);
  EXPECT_EQ(reset.err, "");
  EXPECT_EQ(size_of(image), size);
  EXPECT_TRUE(raw_view(image, scratch) == raw_reset_bytes) << "qemu-img's raw view differs from the raw reset";
  EXPECT_TRUE(checked_clean(c.kind, image));
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.disk.name) + "_" + info.param.kind.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, VirtualDisk, ::testing::ValuesIn(all_cases()), case_name);

// The refusals: each image made by qemu-img (and patched where it cannot make
// one so), Ko.exe in a folder of a bare FAT16 volume.
struct Refusal {
  const char* name;
  // Makes the image from the raw disk; gives its path.
  std::string (*make)(const std::string& raw, const TempDir& scratch);
  const char* err;       // IMG stands for the image's path
  bool reads = false;    // kodump reads it all the same
};

std::string qemu(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "qemu-img");
  return run_or_throw(argv);
}

// The disk's byte where Ko.exe's byte `at` lies, in a bare volume holding it in one run.
std::uint64_t ko_exe_byte(const std::string& raw, std::size_t at) {
  std::string disk = read_file(raw);
  std::string bytes = as_string(make_sample_exe().bytes);
  std::size_t found = disk.find(bytes);
  if (found == std::string::npos) throw std::runtime_error("Ko.exe not found in the raw disk");
  return found + at;
}

std::string unallocated_sector(const std::string& raw, const TempDir& scratch) {
  // The sample's sector at 4608 holds zeros and takes part of the block:
  // with its bit cleared it still reads the same, but has no place to go.
  std::string image = scratch.file("disk.vhd");
  qemu({"convert", "-f", "raw", "-O", "vpc", "-o", "subformat=dynamic,force_size=on", raw, image});
  std::uint64_t disk_at = ko_exe_byte(raw, 4608);
  std::string footer = read_at(image, size_of(image) - vhd_footer::kBytes, vhd_footer::kBytes);
  namespace dyn = vhd_dynamic_header;
  std::string header = read_at(image, get_field(footer.data(), vhd_footer::kDataOffset), dyn::kBytes);
  std::uint64_t block = get_field(header.data(), dyn::kBlockSize);
  std::string entry = read_at(image, get_field(header.data(), dyn::kTableOffset) + disk_at / block * 4, 4);
  std::uint64_t bitmap_at = get_field(entry.data(), DiskField{0, 4, true}) * 512;
  std::uint64_t sector = disk_at % block / 512;
  std::string byte = read_at(image, bitmap_at + sector / 8, 1);
  byte[0] = static_cast<char>(byte[0] & ~(0x80 >> (sector % 8)));
  write_at(image, bitmap_at + sector / 8, byte);
  return image;
}

std::string compressed(const std::string& raw, const TempDir& scratch) {
  std::string image = scratch.file("disk.qcow2");
  qemu({"convert", "-c", "-f", "raw", "-O", "qcow2", raw, image});
  return image;
}

std::string snapshot(const std::string& raw, const TempDir& scratch) {
  std::string image = scratch.file("disk.qcow2");
  qemu({"convert", "-f", "raw", "-O", "qcow2", raw, image});
  qemu({"snapshot", "-c", "before", image});
  return image;
}

std::string backing_file(const std::string& raw, const TempDir& scratch) {
  std::string base = scratch.file("base.qcow2");
  std::string image = scratch.file("disk.qcow2");
  qemu({"convert", "-f", "raw", "-O", "qcow2", raw, base});
  qemu({"create", "-f", "qcow2", "-b", base, "-F", "qcow2", image});
  return image;
}

std::string vmdk_parent(const std::string& raw, const TempDir& scratch) {
  std::string base = scratch.file("base.vmdk");
  std::string image = scratch.file("disk.vmdk");
  qemu({"convert", "-f", "raw", "-O", "vmdk", raw, base});
  qemu({"create", "-f", "vmdk", "-b", base, "-F", "vmdk", image});
  return image;
}

std::string dirty_vhdx_log(const std::string& raw, const TempDir& scratch) {
  // qemu-img writes a clean log; a log GUID in the current header, its
  // checksum made to hold, says there are entries to replay.
  std::string image = scratch.file("disk.vhdx");
  qemu({"convert", "-f", "raw", "-O", "vhdx", raw, image});
  namespace hd = vhdx::header;
  std::string first = read_at(image, hd::kAt[0], hd::kBytes);
  std::string second = read_at(image, hd::kAt[1], hd::kBytes);
  bool first_current = get_field(first.data(), hd::kSequenceNumber) >= get_field(second.data(), hd::kSequenceNumber);
  std::uint64_t at = first_current ? hd::kAt[0] : hd::kAt[1];
  std::string header = first_current ? first : second;
  for (std::size_t i = 0; i < hd::kLogGuid.size; ++i) header[hd::kLogGuid.at + i] = static_cast<char>(0x11 * (i + 1));
  set_field(header.data(), hd::kChecksum, 0);
  set_field(header.data(), hd::kChecksum, crc32c(header.data(), header.size()));
  write_at(image, at, header);
  return image;
}

std::string vmdk_flat(const std::string& raw, const TempDir& scratch) {
  std::string image = scratch.file("disk.vmdk");
  qemu({"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicFlat", raw, image});
  return image;
}

std::string extent_missing(const std::string& raw, const TempDir& scratch) {
  std::string image = vmdk_flat(raw, scratch);
  std::remove(scratch.file("disk-flat.vmdk").c_str());
  return image;
}

std::string extent_a_folder(const std::string& raw, const TempDir& scratch) {
  std::string image = vmdk_flat(raw, scratch);
  std::remove(scratch.file("disk-flat.vmdk").c_str());
  run_or_throw({"mkdir", scratch.file("disk-flat.vmdk")});
  return image;
}

std::string extent_short(const std::string& raw, const TempDir& scratch) {
  std::string image = vmdk_flat(raw, scratch);
  run_or_throw({"truncate", "-s", "-512", scratch.file("disk-flat.vmdk")});
  return image;
}

std::string flat_parent(const std::string& raw, const TempDir& scratch) {
  std::string image = vmdk_flat(raw, scratch);
  std::string text = read_file(image);
  text.replace(text.find("parentCID=ffffffff"), 18, "parentCID=0badf00d");
  write_file(image, text);
  return image;
}

// Two extents, split inside Ko.exe's block.
std::string across_extents(const std::string& raw, const TempDir& scratch) {
  std::string image = scratch.file("disk.vmdk");
  std::uint64_t sectors = size_of(raw) / 512;
  std::uint64_t split = ko_exe_byte(raw, make_sample_exe().block_offset) / 512 + 1;
  make_sparse(scratch.file("disk-1.vmdk"), split * 512);
  make_sparse(scratch.file("disk-2.vmdk"), (sectors - split) * 512);
  copy_into(raw, scratch.file("disk-1.vmdk"), 0, 0, split * 512);
  copy_into(raw, scratch.file("disk-2.vmdk"), 0, split * 512, (sectors - split) * 512);
  write_descriptor(image, "RW " + std::to_string(split) + " FLAT \"disk-1.vmdk\" 0\nRW " +
                              std::to_string(sectors - split) + " FLAT \"disk-2.vmdk\" 0\n");
  return image;
}

const Refusal kRefusals[] = {
    {"DirtyVhdxLog", dirty_vhdx_log,
     "kotune: IMG: this VHDX image cannot be read: its log holds entries that were not replayed into it (it was not "
     "closed cleanly); the program that owns it replays them when it opens it next, and nothing may be written "
     "before\n"},
    {"VmdkExtentMissing", extent_missing,
     "kotune: IMG: this VMDK of extent files cannot be read: extent file disk-flat.vmdk: No such file or directory\n"},
    {"VmdkExtentAFolder", extent_a_folder,
     "kotune: IMG: this VMDK of extent files cannot be read: extent file disk-flat.vmdk: it is a directory\n"},
    {"VmdkExtentTooShort", extent_short,
     "kotune: IMG: this VMDK of extent files cannot be read: extent file disk-flat.vmdk holds 8388096 bytes, too few "
     "for its extent of 16384 sectors from sector 0\n"},
    {"VmdkFlatParent", flat_parent,
     "kotune: IMG: this VMDK of extent files cannot be read: its descriptor names a parent disk, which holds what it "
     "has not written; it cannot be written on its own\n"},
    {"KoExeAcrossExtentFiles", across_extents,
     "kotune: IMG: the whole disk: DOS/Ko.exe's bytes and its entry lie in more than one of the image's files, which "
     "the journal of a patch cannot keep together; nothing is written\n",
     true},
    {"UnallocatedSector", unallocated_sector,
     "kotune: IMG: the whole disk: DOS/Ko.exe's bytes lie where the image has allocated nothing; nothing is written (the "
     "image is neither allocated in nor grown)\n",
     true},
    {"CompressedCluster", compressed,
     "kotune: IMG: this qcow2 image cannot be read: the cluster at byte 0 of the disk is held compressed, which cannot "
     "be read or written in place (qemu-img convert without -c makes one that is not)\n"},
    {"ClusterSharedWithASnapshot", snapshot,
     "kotune: IMG: the whole disk: DOS/Ko.exe's bytes lie in clusters that a snapshot of the image shares, which a write "
     "would change too; nothing is written\n",
     true},
    {"Qcow2BackingFile", backing_file,
     "kotune: IMG: this qcow2 image cannot be read: it has a backing file, which holds the clusters it has not "
     "written; it cannot be written on its own (qemu-img convert makes one that stands alone)\n"},
    {"VmdkParent", vmdk_parent,
     "kotune: IMG: this monolithic sparse VMDK cannot be read: its descriptor names a parent disk, which holds the "
     "grains it has not written; it cannot be written on its own\n"},
};

// Each regular file in `dir` and its bytes.
std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path().string());
  }
  return files;
}

class VirtualDiskRefusal : public ::testing::TestWithParam<Refusal> {};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

TEST_P(VirtualDiskRefusal, IsNamedAndLeavesTheImageAsItWas) {
  const Refusal& r = GetParam();
  if (std::string missing = missing_tools(tools()); !missing.empty()) GTEST_SKIP() << missing;
  const SampleExe sample = make_sample_exe();
  TempDir scratch, work;
  write_file(work.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  std::string raw = scratch.file("disk.raw");
  build_raw(kDisks[1], scratch, sample, raw);
  std::string image = r.make(raw, scratch);
  const std::string arg = image_arg(image, kDisks[1]);
  // The image and every file beside it (a VMDK's extents).
  std::map<std::string, std::string> before = files_in(scratch.path());
  Outcome outcome = run_binary({arg}, work.path());
  EXPECT_EQ(outcome.status, 255);
  std::string err = r.err;
  err.replace(err.find("IMG"), 3, image);
  EXPECT_EQ(outcome.err, err);
  EXPECT_TRUE(files_in(scratch.path()) == before) << "the image or a file beside it changed";
  Outcome dumped = run_program(KODUMP_BINARY, {arg}, work.path());
  EXPECT_EQ(dumped.status != 2, r.reads) << dumped.err;
}

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Images, VirtualDiskRefusal, ::testing::ValuesIn(kRefusals), refusal_name);

}  // namespace
}  // namespace kotune::test
