// Ko.exe inside the disks that grow as they fill, each made by qemu-img from
// a raw disk the test builds (a FAT12 or FAT16 volume, Ko.exe in the root or
// a folder, fragmented, or in an MBR partition): after a customization and
// after a reset, qemu-img's raw view of the disk must equal the raw disk
// customized directly, qemu-img check must find it clean where it checks the
// kind, the file keeps its size, and kodump reads it as on the raw disk.
// What cannot be written in place is refused with its reason, status 255,
// the file byte-identical.
#include <gtest/gtest.h>

#include <ostream>

#include "disk/layouts.h"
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
};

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
  std::vector<std::string> convert = {"qemu-img", "convert", "-f", "raw"};
  convert.insert(convert.end(), c.kind.convert.begin(), c.kind.convert.end());
  convert.push_back(raw);
  convert.push_back(image);
  run_or_throw(convert);

  // The raw disk customized directly, then reset: what the virtual one must become.
  std::string raw_before = read_file(raw);
  Outcome raw_dump = run_program(KODUMP_BINARY, {image_arg(raw, c.disk)}, work.path());
  ASSERT_NE(raw_dump.status, 2) << raw_dump.err;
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

std::string vhdx(const std::string& raw, const TempDir& scratch) {
  std::string image = scratch.file("disk.vhdx");
  qemu({"convert", "-f", "raw", "-O", "vhdx", raw, image});
  return image;
}

std::string vmdk_flat(const std::string& raw, const TempDir& scratch) {
  std::string image = scratch.file("disk.vmdk");
  qemu({"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicFlat", raw, image});
  return image;
}

const Refusal kRefusals[] = {
    {"Vhdx", vhdx,
     "kotune: IMG: this is a VHDX image, which is not supported (qemu-img convert -O raw makes a raw disk of it)\n"},
    {"VmdkFlat", vmdk_flat,
     "kotune: IMG: this is a flat VMDK, which is not supported (qemu-img convert -O raw makes a raw disk of it)\n"},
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
  std::string before = read_file(image);
  Outcome outcome = run_binary({arg}, work.path());
  EXPECT_EQ(outcome.status, 255);
  std::string err = r.err;
  err.replace(err.find("IMG"), 3, image);
  EXPECT_EQ(outcome.err, err);
  EXPECT_TRUE(read_file(image) == before) << "the image changed";
  Outcome dumped = run_program(KODUMP_BINARY, {arg}, work.path());
  EXPECT_EQ(dumped.status != 2, r.reads) << dumped.err;
}

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Images, VirtualDiskRefusal, ::testing::ValuesIn(kRefusals), refusal_name);

}  // namespace
}  // namespace kotune::test
