// Disk images that lie: tables that point past the disk or loop, headers
// that promise more than the file holds, containers that are not supported,
// volumes broken inside. Each run must name the image and what is wrong on
// standard error, end with status 255 and leave every byte of the image as
// it was; a wrong --image or --partition is a usage error.
#include <gtest/gtest.h>

#include <functional>

#include "disk/floppy_layouts.h"
#include "disk/layouts.h"
#include "disk/volume_problem.h"
#include "support/console_texts.h"
#include "support/disk_images.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// Also 2048 sectors of 512 bytes, which is why a partition that starts at sector 2048 lies at byte
// 1048576 in the expected texts. The type keeps products such as 16 * kMiB in 64 bits.
constexpr std::uint64_t kMiB = 1 << 20;

// One image, the arguments to run with, and all that the run must say. The flags at the end
// default to false, so a case names them only as far as it needs them.
struct Hostile {
  const char* name;
  // Writes the image at `path`; returns the text after "--image=PATH".
  std::function<std::string(const std::string& path, const TempDir& scratch)> make;
  // Put behind the --image argument in each run, of kodump as well.
  std::vector<std::string> extra_args;
  // 255 for an image that cannot be used, 2 for a usage error; the test also derives from it what
  // standard output must hold.
  int status;
  // The whole standard error, "IMG" standing for the image's path; with
  // `prefix`, only its beginning.
  std::string err;
  // For texts whose last line ends in a reason not spelt out here. The beginning must then stop
  // inside that line, as the test expects exactly one more line end than it holds.
  bool prefix = false;
  // Set where make builds a FAT volume with the host's tools; without them the case is skipped,
  // not failed.
  bool needs_tools = false;
  // The console's line: Ko.exe could not be opened in the volume, so it
  // says, as on the host, that there is none; standard error says why.
  bool opened_none = false;
};

// Puts the image's path in place of each "IMG". The search goes on behind the inserted path: were
// it to start again at the same place, a path that itself holds "IMG" would be replaced without
// end.
std::string filled(std::string text, const std::string& image) {
  for (std::size_t at = text.find("IMG"); at != std::string::npos; at = text.find("IMG", at + image.size())) {
    text.replace(at, 3, image);
  }
  return text;
}

// Each make builds its image from nothing and returns what follows the path on the command line:
// nothing, an "@@" offset, a "::" folder or a suffix. Two control characters stand for arguments
// of another form, which the test below builds. The byte counts in the texts follow from the sizes
// written here, so the two must be changed together.
const Hostile kCases[] = {
    {"Empty", [](const std::string& p, const TempDir&) { write_file(p, ""); return ""; }, {}, 255,
     "kotune: IMG: raw image: the disk has 0 bytes, too few for a volume\n"},
    {"ShortJunk", [](const std::string& p, const TempDir&) { write_file(p, std::string(300, 'x')); return ""; }, {},
     255, "kotune: IMG: raw image: the disk has 300 bytes, too few for a volume\n"},
    {"Zeros",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, kMiB);
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 1048576 bytes\n"
     "kotune: IMG: the disk's first sector holds no partition table, and no usable FAT boot sector: ",
     true},
    {"PartitionPastTheEnd",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, kMiB);
       // The entries are type, first sector and number of sectors. 2048 * 512 = 1048576 is already
       // the end of the disk, and 100000 sectors are the 51200000 bytes of the message.
       write_at(p, 0, mbr_sector({{6, 2048, 100000}}));
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 1048576 bytes\n"
     "kotune: IMG: MBR partition 1 at byte 1048576, 51200000 bytes, ends past the disk's end at byte 1048576\n"},
    {"LogicalChainLoopsToItself",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, 4 * kMiB);
       write_at(p, 0, mbr_sector({{5, 2048, 4096}}));
       // The second entry links to the next table, counted from the start of the extended
       // partition. A link of 0 leads to sector 2048 + 0, this same table. The first entry is
       // empty, so no logical partition is named before the loop.
       write_at(p, 2048 * 512, mbr_sector({{0, 0, 0}, {5, 0, 4096}}));
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 4194304 bytes\n"
     "kotune: IMG: the extended partition's table at byte 1048576: the chain of logical partitions loops back to "
     "it\n"},
    {"LogicalChainLoopsThroughTwo",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, 4 * kMiB);
       write_at(p, 0, mbr_sector({{0x0F, 2048, 4096}}));
       // The logical partition starts 64 sectors behind its own table, at (2048 + 64) * 512 =
       // 1081344. The link of 1024 leads to the table at sector 2048 + 1024 = 3072, written next.
       write_at(p, 2048 * 512, mbr_sector({{0x83, 64, 64}, {5, 1024, 1024}}));
       // Here the two bases differ: the partition is counted from this table, (3072 + 64) * 512 =
       // 1605632, but the link of 0 from the extended partition, so it leads back to sector 2048
       // and not to this table. Both partitions must be reported before the loop, numbered from 5
       // as the first logical one.
       write_at(p, 3072 * 512, mbr_sector({{0x83, 64, 64}, {5, 0, 1024}}));
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 4194304 bytes\n"
     "kotune: IMG: MBR partition 5 (logical) at byte 1081344: it holds no FAT boot sector\n"
     "kotune: IMG: MBR partition 6 (logical) at byte 1605632: it holds no FAT boot sector\n"
     "kotune: IMG: the extended partition's table at byte 1048576: the chain of logical partitions loops back to "
     "it\n"},
    {"LogicalTablePastTheEnd",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, 2 * kMiB);
       // 8192 * 512 = 4194304, twice the size of the disk, so the first table of the chain cannot
       // be read at all.
       write_at(p, 0, mbr_sector({{5, 8192, 4096}}));
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 2097152 bytes\n"
     "kotune: IMG: the extended partition's table at byte 4194304: past the disk's end\n"},
    {"GuidPartitionTable",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, kMiB);
       // Type 0xEE marks a disk whose real table is a GUID one; the entry covers the 2047 sectors
       // behind the first.
       write_at(p, 0, mbr_sector({{0xEE, 1, 2047}}));
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 1048576 bytes\n"
     "kotune: IMG: MBR partition 1: the disk has a GUID partition table, which is not supported\n"},
    {"Pc98AddressOutsideTheGeometry",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, 2 * kMiB);
       std::string ipl = marked_sector();
       // The mark is what makes this sector a PC-98 one. Without it the partition entry at byte
       // 512 would have nothing to announce it.
       ipl.replace(pc98_partition::kIplMark.at, pc98_partition::kIplMark.size, pc98_partition::kIplMarkText);
       write_at(p, 0, ipl);
       // Head 7 of a disk that has 4.
       std::string entry(pc98_partition::kBytes, '\0');
       set_field(entry.data(), pc98_partition::kMid, 0x20);
       set_field(entry.data(), pc98_partition::kSid, 0x91);
       set_field(entry.data(), pc98_partition::kHead, 7);
       // Cylinders 1 and 2 are within the disk: a cylinder has 4 * 32 * 512 = 65536 bytes, so 2
       // MiB make 32 of them. That leaves the head as the part of the address that is out of
       // range.
       set_field(entry.data(), pc98_partition::kCyl, 1);
       set_field(entry.data(), pc98_partition::kEndCyl, 2);
       write_at(p, 512, entry);
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 2097152 bytes\n"
     "kotune: IMG: PC-98 partition 1: its address lies outside the disk's 4 heads and 32 sectors a track\n"},
    // A header that does not add up is taken for no header at all: said
    // once no volume is found in the raw reading.
    {"HdiHeaderDoesNotAddUp",
     [](const std::string& p, const TempDir&) {
       std::string header = anex86_header(kMiB, {});
       // The header was made for 1 MiB, which is 16 cylinders of 65536 bytes. With 17 its geometry
       // gives 1114112 bytes while its disk size still says 1048576.
       set_field(header.data(), hdi_header::kCylinders, 17);
       write_file(p, header);
       // One byte at the very end stretches the file to 4096 + 1048576 = 1052672 bytes, so that
       // its length agrees with the header's disk size and only the cylinders are wrong.
       write_at(p, 4096 + kMiB - 1, std::string(1, '\0'));
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 1052672 bytes\n"
     "kotune: IMG: the disk's first sector holds no partition table, and no usable FAT boot sector: it holds no "
     "FAT boot sector\n"
     "kotune: IMG: its first bytes look like an HDI or FDI header (4096 bytes of header), which does not add up: "
     "17 cylinders of 4 heads of 32 sectors of 512 bytes make 1114112 bytes, but it gives a disk of 1048576 "
     "bytes\n"},
    {"HdiHeaderPromisesMore",
     [](const std::string& p, const TempDir&) {
       // The header is sound in itself, but promises 16 MiB where 1 MiB follows. Unlike the header
       // that does not add up, it is believed, and the error is about the file's length with no
       // raw reading tried.
       write_file(p, anex86_header(16 * kMiB, {}));
       write_at(p, 4096 + kMiB - 1, std::string(1, '\0'));
       return "";
     },
     {}, 255,
     "kotune: IMG: the HDI header gives a disk of 16777216 bytes behind 4096 bytes of header, but the file has "
     "1052672 bytes (truncated?)\n"},
    {"NhdHeaderPromisesMore",
     [](const std::string& p, const TempDir&) {
       write_file(p, nhd_header(8 * kMiB, {}));
       write_at(p, 512 + kMiB - 1, std::string(1, '\0'));
       return "";
     },
     {}, 255,
     "kotune: IMG: the NHD header gives a disk of 8388608 bytes behind 512 bytes of header, but the file has "
     "1049088 bytes (truncated?)\n"},
    {"NhdHeaderWithoutGeometry",
     [](const std::string& p, const TempDir&) {
       // No cylinders, heads or sectors, with a sector size that is in order. The header is
       // recognised all the same, so the run must call it not valid rather than read the file as a
       // raw disk.
       write_file(p, nhd_header(0, {0, 0, 512}));
       write_at(p, 512 + kMiB - 1, std::string(1, '\0'));
       return "";
     },
     {}, 255,
     "kotune: IMG: the NHD header is not valid (header size 512, 0 cylinders, 0 heads, 0 sectors of 512 bytes)\n"},
    {"VhdFooterPromisesMore",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, kMiB);
       // The footer lies behind the 1 MiB of data and is not counted as part of it, hence the
       // 1048576 bytes that precede it.
       write_at(p, kMiB, vhd_footer(4 * kMiB));
       return "";
     },
     {}, 255,
     "kotune: IMG: the VHD footer gives a disk of 4194304 bytes, but only 1048576 bytes precede it (truncated?)\n"},
    {"DynamicVhdWithoutItsHeader",
     [](const std::string& p, const TempDir&) {
       // Type 3 is a dynamic disk: the footer at both ends of the file, and between them, at byte
       // 512, the place of the dynamic header. 1024 zero bytes stand there, so the cookie is
       // missing.
       write_file(p, vhd_footer(4 * kMiB, 3));
       write_at(p, 512, std::string(1024, '\0'));
       write_at(p, 1536, vhd_footer(4 * kMiB, 3));
       return "";
     },
     {}, 255,
     "kotune: IMG: this dynamic VHD cannot be read: the footer's data offset 512 points at no dynamic header (no "
     "cxsparse cookie)\n"},
    {"DifferencingVhd",
     [](const std::string& p, const TempDir&) {
       // The same file but for type 4. Its dynamic header is missing too, yet the error must be
       // about the parent disk, so the type has to be judged before that header.
       write_file(p, vhd_footer(4 * kMiB, 4));
       write_at(p, 512, std::string(1024, '\0'));
       write_at(p, 1536, vhd_footer(4 * kMiB, 4));
       return "";
     },
     {}, 255,
     "kotune: IMG: this is a differencing VHD, whose unwritten sectors its parent disk holds; it cannot be written "
     "on its own (merge it into its parent, or convert it, first)\n"},
    {"D88TrackOfNoSectors",
     [](const std::string& p, const TempDir&) {
       std::string d88(d88_header::kBytes + 4096, '\0');
       // The length is given because the text holds a zero byte, at which a plain C string would
       // end. Seven bytes replace seven, so the fields behind the name keep their places.
       d88.replace(d88_header::kName.at, 7, "KODISK\0", 7);
       set_field(d88.data(), d88_header::kMediaType, 0x20);
       // The size given is the file's own, so the header agrees with the file and the reader gets
       // as far as the tracks.
       set_field(d88.data(), d88_header::kDiskSize, d88.size());
       // The first track is said to start right behind the header, where there are only zeros:
       // hence a track of 0 sectors.
       set_field(d88.data(), d88_header::kTrackTable, d88_header::kBytes);
       write_file(p, d88);
       return "";
     },
     {}, 255,
     "kotune: IMG: track 0 of the D88 image says it holds 0 sectors\n"},
    {"OffsetPastTheEnd",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, kMiB);
       // 1M is exactly the image's size, the first offset that leaves nothing behind it.
       return "@@1M";
     },
     {}, 255, "kotune: IMG: the offset 1048576 leaves less than a sector of the image's 1048576 bytes\n"},
    {"OffsetAtNoVolume",
     [](const std::string& p, const TempDir&) {
       make_sparse(p, kMiB);
       // The offset lies within the image, at zeros. The reason behind the last colon is left
       // open.
       return "@@512";
     },
     {}, 255, "kotune: IMG: no FAT volume at byte 512: ", true},
    {"NoSuchImage", [](const std::string&, const TempDir&) { return "-none"; }, {}, 255,
     "kotune: IMG-none: No such file or directory\n"},
    {"ImageIsADirectory",
     [](const std::string& p, const TempDir&) {
       if (mkdir(p.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + p);
       return "";
     },
     {}, 255, "kotune: IMG: it is a directory\n"},
    {"SeveralVolumesNoneChosen",
     [](const std::string& p, const TempDir& scratch) {
       make_sparse(p, 8 * kMiB);
       // The partition of type 0x83 between the two volumes is not counted, so the second choice
       // is MBR partition 3: --partition numbers the FAT volumes and not the entries of the table.
       write_at(p, 0, mbr_sector({{1, 2048, 4096}, {0x83, 6144, 2048}, {1, 8192, 4096}}));
       write_at(p, kMiB, fat_volume(scratch, 12, 2048, "FIRST"));
       write_at(p, 4 * kMiB, fat_volume(scratch, 12, 2048, "SECOND"));
       return "";
     },
     {}, 255,
     "kotune: IMG: 2 FAT volumes; choose one with --partition=N:\n"
     "kotune: IMG: 1: MBR partition 1 at byte 1048576, 2097152 bytes, label FIRST\n"
     "kotune: IMG: 2: MBR partition 3 at byte 4194304, 2097152 bytes, label SECOND\n",
     false, true},
    {"PartitionBeyondTheVolumes",
     [](const std::string& p, const TempDir& scratch) {
       make_sparse(p, 8 * kMiB);
       // Both entries hold volumes, so 3 is the first number beyond them. It is well formed, which
       // makes this an error about the image, status 255, and not one of usage.
       write_at(p, 0, mbr_sector({{1, 2048, 4096}, {1, 8192, 4096}}));
       write_at(p, kMiB, fat_volume(scratch, 12, 2048, "FIRST"));
       write_at(p, 4 * kMiB, fat_volume(scratch, 12, 2048, "SECOND"));
       return "";
     },
     {"--partition=3"}, 255,
     "kotune: IMG: --partition=3, but the image holds 2 FAT volumes:\n"
     "kotune: IMG: 1: MBR partition 1 at byte 1048576, 2097152 bytes, label FIRST\n"
     "kotune: IMG: 2: MBR partition 2 at byte 4194304, 2097152 bytes, label SECOND\n",
     false, true},
    {"NoSuchDirectory",
     [](const std::string& p, const TempDir& scratch) {
       write_file(p, fat_volume(scratch, 12, 1440, "FLOPPY"));
       // The image and its volume are in order; only the folder named behind "::" does not exist
       // in it.
       return "::DOS/KO";
     },
     {}, 255,
     "kotune: IMG::DOS/KO: No such file or directory\n"
     "kotune: IMG, volume 1 (the whole disk at byte 0): no folder DOS/KO\n"
     "kotune: IMG: no Ko.exe anywhere in volume 1\n",
     false, true},
    {"ClusterChainLoops",
     [](const std::string& p, const TempDir& scratch) {
       std::string volume = fat_volume(scratch, 16, 8192, "LOOPS");
       write_file(p, volume);
       write_file(scratch.file("KO.EXE"), as_string(make_sample_exe().bytes));
       run_or_throw({"mcopy", "-i", p, scratch.file("KO.EXE"), "::KO.EXE"});
       // The file's first cluster, from its entry in the root, made to lead back to itself.
       std::string image = read_file(p);
       namespace boot = fat_boot_sector;
       // Reads a field at `base`: 0, the default, for the boot sector, or the place of the
       // directory entry.
       auto field = [&image](DiskField f, std::size_t base = 0) { return get_field(image.data() + base, f); };
       std::size_t sector = field(boot::kSectorSize);
       std::size_t fat = field(boot::kReserved) * sector;
       // The FATs follow the reserved sectors, and in a FAT16 volume the root directory follows
       // the last FAT. The search for the name starts there, so a match in front of the root
       // cannot be taken for the entry.
       std::size_t root = fat + field(boot::kFats) * field(boot::kFatLength) * sector;
       std::size_t entry = image.find("KO      EXE", root);
       std::size_t cluster = field(msdos_dir_entry::kStart, entry);
       std::string fat_entry(2, '\0');
       set_field(fat_entry.data(), DiskField{0, 2}, cluster);
       // A FAT16 entry has two bytes, so cluster 2, for one, has its entry 4 bytes into the FAT.
       // The value written there is the cluster's own number. Only the first FAT is changed.
       write_at(p, fat + 2 * cluster, fat_entry);
       return "";
     },
     {}, 255, "kotune: IMG: the whole disk: ", true, true, true},
    {"TruncatedVolume",
     [](const std::string& p, const TempDir& scratch) {
       // The boot sector still gives 8 MiB while 3 MiB are left, so the volume must be refused
       // although its beginning is whole.
       write_file(p, fat_volume(scratch, 16, 8192, "CUT").substr(0, 3 * kMiB));
       return "";
     },
     {}, 255,
     "kotune: IMG: no FAT volume found in this raw image of 3145728 bytes\n"
     "kotune: IMG: the disk's first sector holds no partition table, and no usable FAT boot sector: its boot "
     "sector gives it 8388608 bytes, more than the image has there\n",
     false, true},
    // Usage errors: nothing is read.
    {"NoImageName", [](const std::string&, const TempDir&) { return "\x01"; }, {}, 2, ""},
    {"PartitionZero", [](const std::string&, const TempDir&) { return ""; }, {"--partition=0"}, 2,
     "kotune: --partition=0: not a partition number (1 for the first FAT volume)\n"},
    {"PartitionWithoutImage", [](const std::string&, const TempDir&) { return "\x02"; }, {"--partition=1"}, 2,
     "kotune: --partition=1: goes with --image\n"},
};

void PrintTo(const Hostile& c, std::ostream* out) { *out << c.name; }

class HostileImage : public ::testing::TestWithParam<Hostile> {};

// Runs the program twice on the image, first to customize and then with --check, and kodump after
// each, always against the bytes read before the first run.
TEST_P(HostileImage, IsNamedAndLeftAsItWas) {
  const Hostile& c = GetParam();
  if (c.needs_tools) {
    if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  }
  // The image and the folder that the programs run in are kept apart, so no image lies in the
  // current directory.
  TempDir scratch;
  TempDir work;
  write_file(work.file("Ko.cfg"), "set {\nSELECT = on\n}\n");
  std::string image = scratch.file("disk.img");
  // Must come before the arguments, which need the returned tail, and before the image is read for
  // the later comparison.
  std::string tail = c.make(image, scratch);
  std::vector<std::string> args;
  // "\x01" asks for an --image that names no file, "\x02" for no --image at all. Anything else is
  // joined to the path as it is, so a tail of "-none" names a file that does not exist.
  if (tail == "\x01") {
    args.push_back("--image=::KO");
  } else if (tail != "\x02") {
    args.push_back("--image=" + image + tail);
  }
  args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
  // Stays empty where make wrote no file; the comparison after the run is then left out.
  std::string before = access(image.c_str(), F_OK) == 0 ? read_file(image) : "";

  for (bool check : {false, true}) {
    std::vector<std::string> run_args = args;
    if (check) run_args.push_back("--check");
    SCOPED_TRACE(check ? "--check" : "customize");
    Outcome outcome = run_binary(run_args, work.path());
    EXPECT_EQ(outcome.status, c.status);
    // A run that fails on the image still prints its banner and the line about Ko.exe, and with
    // --check one line more. A usage error prints nothing to standard output.
    if (c.status == 255) {
      EXPECT_EQ(outcome.out, banner() + (c.opened_none ? target_missing_line() : target_unreadable_line()) +
                                 (check ? check_line() : ""));
    } else {
      EXPECT_EQ(outcome.out, "");
    }
    // This text has no place for the image's path, so it is written here and the case's own err is
    // empty.
    if (tail == "\x01") {
      EXPECT_EQ(outcome.err, "kotune: --image=::KO: no image file named before '::KO'\n");
    } else if (c.prefix) {
      // A read of Ko.exe that the volume failed is named first, then why.
      std::string err = outcome.err;
      // The first line with its line end. Without a line end, npos + 1 wraps round to 0 and the
      // line is empty, so nothing is erased.
      std::string first = err.substr(0, err.find('\n') + 1);
      if (first.starts_with("kotune: " + image + ", ") && first.ends_with(": Ko.exe: Input/output error\n")) {
        err.erase(0, first.size());
      }
      EXPECT_TRUE(err.starts_with(filled(c.err, image))) << outcome.err;
      // The expected beginning stops in the middle of a line, so the output has one line end more.
      // Any other count means that lines are missing or that something unexpected follows.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), std::count(c.err.begin(), c.err.end(), '\n') + 1)
          << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, filled(c.err, image));
    }
    if (!before.empty()) {
      EXPECT_TRUE(read_file(image) == before) << "the image changed";
    }
    // kodump reads the same image and fails as plainly.
    Outcome dumped = run_program(KODUMP_BINARY, args, work.path());
    // kodump ends with 2 in each case, also where kotune gives 255. It gets the arguments without
    // --check.
    EXPECT_EQ(dumped.status, 2);
    EXPECT_EQ(dumped.out, "");
    EXPECT_FALSE(dumped.err.empty());
  }
}

// GoogleTest makes the test's name from this, so the names in the table must be unique and hold
// only letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<Hostile>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Images, HostileImage, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace kotune::test
