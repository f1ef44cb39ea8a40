// What a user of several disk images has beside --image: --list (kotune's
// and kodump's) of what each image holds, --check --diff of what a run would
// change, and --config-in-image for a configuration kept with Ko.exe in the
// image. The images are made by mkfs.fat, sfdisk and mtools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/disk_images.h"
#include "support/file_times.h"
#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Copies `file` into the image (IMAGE or IMAGE@@OFFSET) as `to`, with the
// date and time 2024-05-06 12:34:56 in its entry.
void put(const std::string& image, const std::string& file, const std::string& to) {
  set_file_time(file, utc(2024, 5, 6, 12, 34, 56));
  run_or_throw({"env", "TZ=UTC", "mcopy", "-m", "-i", image, file, to});
}

// floppy.img: a FAT12 floppy with a customized Ko.exe in DOS/KO (two
// commands) and a KO.EXE without a block in GAMES; disk.img: an MBR disk
// with two FAT volumes, Ko.exe in the root of the second; data.img: no FAT.
struct Images {
  TempDir dir;
  std::string floppy = dir.file("floppy.img");
  std::string disk = dir.file("disk.img");
  std::string floppy_before, disk_before;

  Images() {
    make_sparse(floppy, 1440 * 1024);
    run_or_throw({"mkfs.fat", "-F", "12", "-n", "FLOPPY", floppy});
    run_or_throw({"mmd", "-i", floppy, "::DOS", "::DOS/KO", "::GAMES"});
    TempDir host;
    write_sample_exe(host);
    write_file(host.file("Ko.cfg"), "command {\nls = ls\ncd = cd\n}\n");
    if (run_binary({}, host.path()).status != 0) throw std::runtime_error("cannot customize Ko.exe");
    put(floppy, host.file("Ko.exe"), "::DOS/KO/KO.EXE");
    write_file(dir.file("game"), "MZ not the one\n");
    put(floppy, dir.file("game"), "::GAMES/KO.EXE");

    make_sparse(disk, 4 * kMiB);
    write_file(disk + ".sfdisk", "label: dos\nstart=2048, size=2048, type=1\nstart=4096, size=4096, type=1\n");
    run_or_throw({"sh", "-c", "sfdisk -q --no-reread --no-tell-kernel \"$0\" < \"$0.sfdisk\"", disk});
    run_or_throw({"mkfs.fat", "-F", "12", "-n", "ONE", "--offset", "2048", disk, "1024"});
    run_or_throw({"mkfs.fat", "-F", "12", "-n", "TWO", "--offset", "4096", disk, "2048"});
    write_sample_exe(host);
    put(disk + "@@" + std::to_string(2 * kMiB), host.file("Ko.exe"), "::ko.exe");

    make_sparse(dir.file("data.img"), 64 * 1024);
    floppy_before = read_file(floppy);
    disk_before = read_file(disk);
  }

  bool unchanged() const { return read_file(floppy) == floppy_before && read_file(disk) == disk_before; }
};

const std::string kFloppyLines =
    "floppy.img: raw image, 1474560 bytes, 1 FAT volume\n"
    "floppy.img: volume 1: the whole disk at byte 0, 1474560 bytes, label FLOPPY, FAT12\n"
    "floppy.img: volume 1: DOS/KO/KO.EXE, 8192 bytes, 2024-05-06 12:34:56, a configuration block, 2 commands: "
    "--image=floppy.img::DOS/KO\n"
    "floppy.img: volume 1: GAMES/KO.EXE, 15 bytes, 2024-05-06 12:34:56, no configuration block\n";
const std::string kDiskLines =
    "disk.img: raw image, 4194304 bytes, 2 FAT volumes\n"
    "disk.img: volume 1: MBR partition 1 at byte 1048576, 1048576 bytes, label ONE, FAT12\n"
    "disk.img: volume 1: no Ko.exe\n"
    "disk.img: volume 2: MBR partition 2 at byte 2097152, 2097152 bytes, label TWO, FAT12\n"
    "disk.img: volume 2: KO.EXE, 8192 bytes, 2024-05-06 12:34:56, a configuration block, 0 commands: "
    "--image=disk.img --partition=2\n";
const std::string kDataError =
    ": data.img: no FAT volume found in this raw image of 65536 bytes\n"
    ": data.img: the disk's first sector holds no partition table, and no usable FAT boot sector: it holds no FAT "
    "boot sector\n";

// Every image, its volumes as --partition numbers them, every Ko.exe with
// its size, date, block and commands; the same from kodump; the status
// says whether a Ko.exe with a block was found, and nothing is written.
TEST(ImageTools, ListNamesEveryVolumeAndKoExeOfEachImage) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Images images;
  struct Case {
    std::vector<std::string> images;
    int status;
    std::string out;
    std::string err;  // each line behind the program's name
  };
  const Case cases[] = {
      {{"floppy.img", "disk.img"}, 0, kFloppyLines + kDiskLines, ""},
      // A block found elsewhere keeps 0 beside an image that cannot be read.
      {{"data.img", "disk.img"}, 0, kDiskLines, kDataError},
      {{"data.img"}, 2, "", kDataError},
      {{"none.img"}, 2, "", ": none.img: No such file or directory\n"},
  };
  for (const char* program : {"kotune", "kodump"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.images[0]);
      std::vector<std::string> args = {"--list"};
      args.insert(args.end(), c.images.begin(), c.images.end());
      Outcome outcome = run_program(std::string(program) == "kotune" ? KOTUNE_BINARY : KODUMP_BINARY, args,
                                    images.dir.path());
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.out, c.out);
      std::string err;
      for (std::size_t at = 0; at < c.err.size();) {
        std::size_t end = c.err.find('\n', at) + 1;
        err += program + c.err.substr(at, end - at);
        at = end;
      }
      EXPECT_EQ(outcome.err, err);
    }
  }

  // No Ko.exe with a block anywhere: status 1. The floppy's is reset to a
  // block again for the next check.
  run_or_throw({"mdel", "-i", images.floppy, "::DOS/KO/KO.EXE"});
  Outcome none = run_binary({"--list", "floppy.img"}, images.dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out,
            "floppy.img: raw image, 1474560 bytes, 1 FAT volume\n"
            "floppy.img: volume 1: the whole disk at byte 0, 1474560 bytes, label FLOPPY, FAT12\n"
            "floppy.img: volume 1: GAMES/KO.EXE, 15 bytes, 2024-05-06 12:34:56, no configuration block\n");
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(read_file(images.disk), images.disk_before);
}

// --list takes images alone: a usage error with any other option, without
// an image, or with a DOS option before "--"; after it, a name is an image.
TEST(ImageTools, ListTakesImagesAlone) {
  TempDir dir;
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {KOTUNE_BINARY, {"--list"}, "kotune: option '--list' needs the disk images to list: kotune --list IMAGE...\n"},
      {KOTUNE_BINARY, {"--list", "--check", "a.img"}, "kotune: option '--list' takes disk images alone, not '--check'\n"},
      {KOTUNE_BINARY, {"--list", "--image=a.img"}, "kotune: option '--list' takes disk images alone, not '--image'\n"},
      {KOTUNE_BINARY, {"--list", "-i", "a.img"}, "kotune: '-i' is no disk image: --list takes disk images alone\n"},
      {KODUMP_BINARY, {"--list"}, "kodump: option '--list' needs the disk images to list: --list IMAGE...\n"},
      {KODUMP_BINARY, {"--list", "--utf8", "a.img"}, "kodump: option '--list' goes with no '--utf8'\n"},
      {KODUMP_BINARY, {"--list", "--partition=2", "a.img"}, "kodump: option '--list' goes with no '--partition'\n"},
      {KODUMP_BINARY, {"--list-folders=a.img", "b.img"}, "kodump: option '--list-folders' takes no other argument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome outcome = run_program(c.program, c.args, dir.path());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err + (c.program == std::string(KOTUNE_BINARY) ? kotune_usage() : kodump_usage()));
  }
  Outcome after_end = run_binary({"--list", "--", "-i"}, dir.path());
  EXPECT_EQ(after_end.status, 2);
  EXPECT_EQ(after_end.out, "");
  EXPECT_EQ(after_end.err, "kotune: -i: No such file or directory\n");
}

// kodump --list-folders, which the completion asks: the folders of DIR by
// their 8.3 names, the volume chosen by --partition.
TEST(ImageTools, ListFoldersGivesTheFoldersOfAFolderInTheImage) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Images images;
  run_or_throw({"mmd", "-i", images.disk + "@@" + std::to_string(2 * kMiB), "::Long Folder Name", "::UTIL"});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"--list-folders=floppy.img"}, 0, "DOS\nGAMES\n"},
      {{"--list-folders", "floppy.img::dos"}, 0, "KO\n"},
      {{"--list-folders=floppy.img::DOS/KO"}, 0, ""},
      {{"--list-folders=disk.img", "--partition=2"}, 0, "LONGFO~1\nUTIL\n"},
      {{"--list-folders=disk.img"}, 2, ""},
      {{"--list-folders=floppy.img::NONE"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome outcome = run_program(KODUMP_BINARY, c.args, images.dir.path());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err.empty(), c.status == 0) << outcome.err;
  }
}

}  // namespace
}  // namespace kotune::test

namespace kotune::test {
namespace {

// --check --diff: kodump's configuration of the block in Ko.exe against that
// of the block the run would write, whole, instead of the console lines;
// nothing is written, and nothing printed when nothing would change.
TEST(ImageTools, DiffShowsWhatTheRunWouldChangeInKodumpsWords) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Images images;
  write_file(images.dir.file("Ko.cfg"), "set {\nEDITOR = vi\n}\ncommand {\nls = ls -l\ncd = cd\n}\n");
  const std::string place = "floppy.img, volume 1 (the whole disk at byte 0), folder DOS/KO: Ko.exe";
  Outcome diff = run_binary({"--check", "--diff", "--image=floppy.img::DOS/KO"}, images.dir.path());
  EXPECT_EQ(diff.status, 0);
  EXPECT_EQ(diff.out,
            "--- " + place + ", now\n"
            "+++ " + place + ", after the run\n"
            "@@ -1,7 +1,7 @@\n"
            " ; configuration of Ko.exe, written by kodump\n"
            " ; registered commands: 2, command table in use: 0%\n"
            " set {\n"
            "-EDITOR =\n"
            "+EDITOR = vi\n"
            " NOTCHAR = ~\n"
            " COLFLAME = 5\n"
            " COLITEM = 6\n"
            "@@ -13,6 +13,6 @@\n"
            " }\n"
            " \n"
            " command {\n"
            "-LS = ls\n"
            "+LS = ls -l\n"
            " CD = cd\n"
            " }\n");
  EXPECT_EQ(diff.err, "");
  EXPECT_TRUE(images.unchanged());

  // The same configuration again: nothing would change.
  write_file(images.dir.file("Ko.cfg"), "command {\nls = ls\ncd = cd\n}\n");
  Outcome same = run_binary({"--diff", "--check", "--image", "floppy.img::DOS/KO"}, images.dir.path());
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "");

  // A reset, on the host; a warning goes to standard error and makes --check's 1.
  TempDir host;
  write_sample_exe(host);
  write_file(host.file("Ko.cfg"), "command {\nls = ls\n}\n");
  ASSERT_EQ(run_binary({}, host.path()).status, 0);
  const std::string before = read_file(host.file("Ko.exe"));
  Outcome reset = run_binary({"--check", "--diff", "-i"}, host.path());
  EXPECT_EQ(reset.status, 0);
  EXPECT_EQ(reset.out,
            "--- Ko.exe, now\n"
            "+++ Ko.exe, after the run\n"
            "@@ -1,5 +1,5 @@\n"
            " ; configuration of Ko.exe, written by kodump\n"
            "-; registered commands: 1, command table in use: 0%\n"
            "+; registered commands: 0, command table in use: 0%\n"
            " set {\n"
            " EDITOR =\n"
            " NOTCHAR = ~\n"
            "@@ -11,7 +11,3 @@\n"
            " POSWINX = 0\n"
            " POSWINY = 0\n"
            " }\n"
            "-\n"
            "-command {\n"
            "-LS = ls\n"
            "-}\n");
  write_file(host.file("Ko.cfg"), "set {\nEDITER = vi\n}\ncommand {\nls = ls\n}\n");
  Outcome warned = run_binary({"--check", "--diff"}, host.path());
  EXPECT_EQ(warned.status, 1);
  EXPECT_EQ(warned.out, "");
  EXPECT_NE(warned.err, "");
  EXPECT_EQ(read_file(host.file("Ko.exe")), before);

  // Without --check, a usage error: no run that writes passes for a dry run.
  Outcome alone = run_binary({"--diff"}, host.path());
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "kotune: option '--diff' goes with '--check': kotune --check --diff\n" + kotune_usage());
  EXPECT_EQ(read_file(host.file("Ko.exe")), before);
}

// --config-in-image: Ko.cfg and the + files from the folder of Ko.exe in the
// image, found by their DOS names as Ko.exe is, not the host's.
TEST(ImageTools, ConfigInImageReadsTheConfigurationBesideKoExe) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Images images;
  write_file(images.dir.file("Ko.cfg"), "command {\nhost = host\n}\n");
  write_file(images.dir.file("cfg"), "command {\nvz = vz $F\n}\n");
  write_file(images.dir.file("more"), "command {\nlha = lha l $F\n}\n");
  run_or_throw({"mcopy", "-i", images.floppy, images.dir.file("cfg"), "::DOS/KO/KO.CFG"});
  run_or_throw({"mcopy", "-i", images.floppy, images.dir.file("more"), "::DOS/KO/MORE.CFG"});
  const std::string image = "--image=floppy.img::DOS/KO";

  Outcome run = run_binary({"--config-in-image", image, "+more.cfg"}, images.dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, run_start() + progress_line("Ko.cfg") + progress_line("more.cfg") + erase_line() + summary(2, 0));
  EXPECT_EQ(run.err, "");
  Outcome dumped = run_program(KODUMP_BINARY, {image}, images.dir.path());
  EXPECT_NE(dumped.out.find("command {\nVZ = vz $F\nLHA = lha l $F\n}\n"), std::string::npos) << dumped.out;
  EXPECT_EQ(dumped.out.find("HOST"), std::string::npos);

  // --verbose names the folder the files come from.
  Outcome verbose = run_binary({"--check", "--verbose", "--config-in-image", image}, images.dir.path());
  EXPECT_EQ(verbose.status, 0);
  EXPECT_NE(verbose.err.find("kotune: configuration files in floppy.img, volume 1 (the whole disk at byte 0), "
                             "folder DOS/KO\n"),
            std::string::npos)
      << verbose.err;

  // A + file that is only on the host is missing in the image.
  const std::string written = read_file(images.floppy);
  Outcome missing = run_binary({"--config-in-image", image, "+cfg"}, images.dir.path());
  EXPECT_EQ(missing.status, 255);
  EXPECT_EQ(read_file(images.floppy), written);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case usage[] = {
      {{"--config-in-image"}, "kotune: option '--config-in-image' goes with '--image'\n"},
      {{"--config-in-image", image, "--directory=."},
       "kotune: options '--config-in-image' and '--directory' exclude each other\n"},
  };
  for (const Case& c : usage) {
    SCOPED_TRACE(c.args.back());
    Outcome outcome = run_binary(c.args, images.dir.path());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err + kotune_usage());
  }
  EXPECT_EQ(read_file(images.floppy), written);
}

}  // namespace
}  // namespace kotune::test
