// Ko.exe on PC-98 floppies in the emulators' formats, customized with
// --image: FAT12 volumes made by mkfs.fat and mtools, written out as D88,
// NFD r0 and r1, FDD, DCP and DIM by their documented layouts, the sectors
// stored out of order where the format lets them be. After a customization
// and a reset, floptool's raw view of the image (or, where floptool cannot
// read the variant, the raw view the format's layout gives) must equal the
// raw volume customized the same way, and the image must be what the same
// layout makes of that volume: no other byte changed. The refusals leave the
// image as it was.
#include <gtest/gtest.h>

#include "support/disk_images.h"
#include "support/console_texts.h"
#include "support/floppy_writers.h"
#include "support/host_tools.h"
#include "support/rewrite_runs.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

struct Variant {
  const char* name;
  FloppyFormat format;
  std::uint32_t sector_size;  // 1024: the 1.2 MB floppy; 512: the 1.44 MB one
  std::string dir = {};       // where Ko.exe is, in mtools' terms
  bool fragmented = false;
  bool out_of_order = true;
};

void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

// floptool (0.251) builds each track at a 5.25-inch drive's 166,666 cells, in
// which 18 sectors of 512 bytes do not fit: the 1.44 MB floppies are checked
// against the layout the test wrote instead.
bool floptool_reads(const Variant& v) { return v.sector_size == 1024; }

const Variant kVariants[] = {
    {"D88_1232K", FloppyFormat::d88, 1024},
    {"D88_1232K_Folder_Fragmented", FloppyFormat::d88, 1024, "KO", true},
    {"D88_1232K_InOrder", FloppyFormat::d88, 1024, "", false, false},
    {"D88_1440K", FloppyFormat::d88, 512, "KO"},
    {"NfdR0_1232K", FloppyFormat::nfd_r0, 1024},
    {"NfdR0_1232K_Folder_Fragmented", FloppyFormat::nfd_r0, 1024, "KO", true},
    {"NfdR0_1440K", FloppyFormat::nfd_r0, 512, "", true},
    {"NfdR1_1232K", FloppyFormat::nfd_r1, 1024, "KO"},
    {"NfdR1_1232K_Fragmented", FloppyFormat::nfd_r1, 1024, "", true},
    {"NfdR1_1440K", FloppyFormat::nfd_r1, 512},
    {"Fdd_1232K", FloppyFormat::fdd, 1024},
    {"Fdd_1232K_Folder_Fragmented", FloppyFormat::fdd, 1024, "KO", true},
    {"Fdd_1440K", FloppyFormat::fdd, 512, "KO"},
    {"Dcp_1232K", FloppyFormat::dcp, 1024, "KO"},
    {"Dcp_1232K_Fragmented", FloppyFormat::dcp, 1024, "", true},
    {"Dcp_1440K", FloppyFormat::dcp, 512},
    {"Dim_1232K", FloppyFormat::dim, 1024, "", true},
    {"Dim_1232K_Folder", FloppyFormat::dim, 1024, "KO"},
    {"Dim_1440K", FloppyFormat::dim, 512, "KO", true},
};

std::vector<Tool> floppy_tools() {
  std::vector<Tool> tools = disk_tools();
  tools.push_back({{"floptool"}, "mame-tools"});
  return tools;
}

std::string ko_path(const Variant& v) { return "::" + (v.dir.empty() ? "" : v.dir + "/") + "KO.EXE"; }

// The raw floppy with Ko.exe in it.
RawFloppy make_raw(const Variant& v, const TempDir& scratch, const SampleExe& sample) {
  RawFloppy raw{v.sector_size == 1024 ? 77u : 80u, 2, v.sector_size == 1024 ? 8u : 18u, v.sector_size, {}};
  std::string volume = scratch.file("raw.img");
  make_sparse(volume, std::uint64_t{raw.cylinders} * raw.heads * raw.sectors * raw.sector_size);
  run_or_throw({"mkfs.fat", "-F", "12", "-S", std::to_string(v.sector_size), "-s", "1", "-g",
                "2/" + std::to_string(raw.sectors), "-n", "KOTUNE", volume});
  std::string prefix = "::";
  if (!v.dir.empty()) {
    run_or_throw({"mmd", "-i", volume, "::" + v.dir});
    prefix += v.dir + "/";
  }
  if (v.fragmented) {
    // A gap of clusters that ends inside the block: Ko.exe fills it, then goes on behind C.
    std::size_t gap = (sample.block_offset + 1000) / v.sector_size;
    write_file(scratch.file("A"), std::string(v.sector_size, 'a'));
    write_file(scratch.file("B"), std::string(gap * v.sector_size, 'b'));
    write_file(scratch.file("C"), std::string(v.sector_size, 'c'));
    for (const char* name : {"A", "B", "C"}) run_or_throw({"mcopy", "-i", volume, scratch.file(name), prefix + name});
    run_or_throw({"mdel", "-i", volume, prefix + "B"});
  }
  std::string source = scratch.file("KO.EXE");
  write_file(source, as_string(sample.bytes));
  set_file_time(source, kOldTime);
  run_or_throw({"mcopy", "-m", "-i", volume, source, ko_path(v)});
  raw.bytes = read_file(volume);
  return raw;
}

// The raw floppy as floptool converts the image, or as the layout places it.
std::string raw_seen(const Variant& v, const WrittenFloppy& layout, const std::string& image, const TempDir& scratch) {
  if (!floptool_reads(v)) return raw_view(layout, v.sector_size, read_file(image));
  std::string out = scratch.file("floptool.raw");
  unlink(out.c_str());
  run_or_throw({"floptool", "flopconvert", floptool_format(v.format), "pc98", image, out});
  return read_file(out);
}

// A run on the image and the same run on the raw floppy beside it.
struct Runs {
  Outcome on_image, on_raw;
};

Runs run_both(std::vector<std::string> args, const std::string& image, const std::string& raw, const Variant& v,
              const TempDir& work) {
  std::string dir = v.dir.empty() ? "" : "::" + v.dir;
  std::vector<std::string> raw_args = args;
  args.insert(args.begin(), "--image=" + image + dir);
  raw_args.insert(raw_args.begin(), "--image=" + raw + dir);
  return {run_binary(args, work.path()), run_binary(raw_args, work.path())};
}

class FloppyImage : public ::testing::TestWithParam<Variant> {};

TEST_P(FloppyImage, CustomizeAndResetAsOnTheRawFloppy) {
  const Variant& v = GetParam();
  if (std::string missing = missing_tools(floppy_tools()); !missing.empty()) GTEST_SKIP() << missing;
  const SampleExe sample = make_sample_exe();
  TempDir scratch;
  TempDir work;
  write_file(work.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  RawFloppy raw = make_raw(v, scratch, sample);
  FloppyOptions options;
  options.out_of_order = v.out_of_order;
  WrittenFloppy written = write_floppy(v.format, raw, options);
  std::string image = scratch.file(std::string("disk.") + floppy_extension(v.format));
  write_file(image, written.bytes);
  std::string raw_copy = scratch.file("copy.img");
  write_file(raw_copy, raw.bytes);
  ASSERT_TRUE(raw_seen(v, written, image, scratch) == raw.bytes) << "the image does not read back as its source";

  Outcome dumped = run_program(KODUMP_BINARY, {"--image=" + image + (v.dir.empty() ? "" : "::" + v.dir)}, work.path());
  Outcome dumped_raw = run_program(KODUMP_BINARY, {"--image=" + raw_copy + (v.dir.empty() ? "" : "::" + v.dir)},
                                   work.path());
  EXPECT_EQ(dumped.status, dumped_raw.status) << dumped.err;
  EXPECT_EQ(dumped.err, "");
  EXPECT_EQ(dumped.out, dumped_raw.out);

  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-i"}}) {
    SCOPED_TRACE(args.empty() ? "customize" : "reset");
    Runs runs = run_both(args, image, raw_copy, v, work);
    ASSERT_EQ(runs.on_raw.status, 0) << runs.on_raw.err;
    ASSERT_EQ(runs.on_image.status, 0) << runs.on_image.err;
    EXPECT_EQ(runs.on_image.out, runs.on_raw.out);
    EXPECT_EQ(runs.on_image.err, "");
    std::string customized_raw = read_file(raw_copy);
    EXPECT_FALSE(customized_raw == raw.bytes) << "the run changed nothing";
    EXPECT_TRUE(raw_seen(v, written, image, scratch) == customized_raw)
        << "the image reads back otherwise than the raw floppy customized directly";
    // The same layout made from the customized raw floppy: every other byte as it was.
    raw.bytes = customized_raw;
    FloppyOptions again = options;
    again.like = &written;
    std::string now = read_file(image);
    std::string expected = write_floppy(v.format, raw, again).bytes;
    std::size_t first = 0;
    while (first < std::min(now.size(), expected.size()) && now[first] == expected[first]) ++first;
    EXPECT_TRUE(now == expected) << "bytes of the image outside the volume's sectors changed, first at " << first
                                 << " of " << now.size() << " (" << expected.size() << " expected)";
  }
}

std::string variant_name(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Kinds, FloppyImage, ::testing::ValuesIn(kVariants), variant_name);

struct Refused {
  const char* name;
  FloppyFormat format;
  Damage damage;
  const char* message;  // behind "kotune: IMAGE: "
};

// The damaged sector is Ko.exe's first ({CHR} on this floppy), or
// the disk as a whole.
const Refused kRefused[] = {
    {"D88WriteProtected", FloppyFormat::d88, Damage::write_protected,
     "the D88 image is marked write-protected; nothing is written"},
    {"NfdR0WriteProtected", FloppyFormat::nfd_r0, Damage::write_protected,
     "the NFD r0 image is marked write-protected; nothing is written"},
    {"NfdR1WriteProtected", FloppyFormat::nfd_r1, Damage::write_protected,
     "the NFD r1 image is marked write-protected; nothing is written"},
    {"FddWriteProtected", FloppyFormat::fdd, Damage::write_protected,
     "the FDD image is marked write-protected; nothing is written"},
    {"D88Missing", FloppyFormat::d88, Damage::missing,
     "the D88 image holds no sector {CHR}, which the volume needs"},
    {"NfdR1Duplicated", FloppyFormat::nfd_r1, Damage::duplicated,
     "the NFD r1 image holds sector {CHR} 2 times; which of them a drive reads is not certain"},
    {"D88OddSized", FloppyFormat::d88, Damage::odd_sized,
     "sector {CHR} of the D88 image has 512 bytes of data where its N of 3 gives 1024"},
    {"NfdR0ErrorStatus", FloppyFormat::nfd_r0, Damage::error_status,
     "sector {CHR} of the NFD r0 image has the error status 0xB0"},
    {"DimTrackMissing", FloppyFormat::dim, Damage::missing,
     "the DIM image's map marks track {TRACK} absent, yet the file holds 153 tracks: where those behind it lie is not "
     "certain"},
};

class FloppyRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(FloppyRefused, IsNamedAndTheImageLeftAsItWas) {
  const Refused& r = GetParam();
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  const SampleExe sample = make_sample_exe();
  TempDir scratch;
  TempDir work;
  write_file(work.file("Ko.cfg"), read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg"));
  Variant v{"", r.format, 1024};
  RawFloppy raw = make_raw(v, scratch, sample);
  std::size_t ko_at = raw.bytes.find(as_string(sample.bytes).substr(0, v.sector_size));
  ASSERT_NE(ko_at, std::string::npos);
  std::uint64_t lba = ko_at / v.sector_size;
  FloppyOptions options{true, r.damage, lba};
  std::string message = r.message;
  auto put = [&message](const std::string& name, const std::string& text) {
    if (std::size_t at = message.find(name); at != std::string::npos) message.replace(at, name.size(), text);
  };
  put("{CHR}", "C " + std::to_string(lba / 16) + ", H " + std::to_string(lba / 8 % 2) + ", R " +
                   std::to_string(lba % 8 + 1));
  put("{TRACK}", std::to_string(lba / 8));
  std::string image = scratch.file("disk.img");
  std::string bytes = write_floppy(r.format, raw, options).bytes;
  write_file(image, bytes);
  Outcome run = run_binary({"--image=" + image}, work.path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, banner() + target_unreadable_line());
  EXPECT_EQ(run.err, "kotune: " + image + ": " + message + "\n");
  EXPECT_TRUE(read_file(image) == bytes) << "a refused run changed the image";
}

std::string refused_name(const ::testing::TestParamInfo<Refused>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Damage, FloppyRefused, ::testing::ValuesIn(kRefused), refused_name);

}  // namespace
}  // namespace kotune::test
