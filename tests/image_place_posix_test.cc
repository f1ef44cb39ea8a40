// What kotune and kodump say of the Ko.exe an image run looks for: a folder
// given without one is a failure, under --check too, and every line names the
// image, the volume and the folder, and where in the volume a Ko.exe does
// stand; --verbose says what a run did. The floppy is made by mkfs.fat and
// mtools, Ko.exe in DOS/KO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/disk_images.h"
#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// A 1.44 MB FAT12 floppy with Ko.exe in DOS/KO only, so the root folder, DOS and GAMES each give a
// lookup that fails. The member order matters: image takes its path from dir, which therefore has
// to be built first.
struct Floppy {
  TempDir dir;
  std::string image = dir.file("floppy.img");
  std::string before;

  Floppy() {
    make_sparse(image, 1440 * 1024);
    run_or_throw({"mkfs.fat", "-F", "12", "-n", "FLOPPY", image});
    run_or_throw({"mmd", "-i", image, "::DOS", "::DOS/KO"});
    write_file(dir.file("KO.EXE"), as_string(make_sample_exe().bytes));
    run_or_throw({"mcopy", "-i", image, dir.file("KO.EXE"), "::DOS/KO/KO.EXE"});
    // Ko.cfg stays on the host, in the folder the runs are started with, and not in the image.
    write_file(dir.file("Ko.cfg"), "command {\nls = ls\n}\n");
    // Taken after the last mcopy, since the tests compare the image with this copy to tell whether
    // a run wrote to it.
    before = read_file(image);
  }
};

TEST(ImagePlace, AKoExeMissingFromTheFolderIsAFailureUnderCheckTooAndFoundElsewhere) {
  // This has to come before Floppy, whose constructor already runs mkfs.fat and mtools.
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Floppy floppy;
  const std::string img = floppy.image;
  const std::string volume = img + ", volume 1 (the whole disk at byte 0)";
  // The same hint ends the expected errors of each case, because the search covers the whole
  // volume whatever folder was asked for.
  const std::string found = "kotune: " + img + ": volume 1 holds Ko.exe in DOS/KO; give --image=" + img + "::DOS/KO\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--image=" + img}, "kotune: " + volume + ", the root folder: Ko.exe: No such file or directory\n" + found},
      {{"--image=" + img, "--check"}, "kotune: " + volume + ", the root folder: Ko.exe: No such file or directory\n" + found},
      {{"--image", img + "::DOS"}, "kotune: " + volume + ", folder DOS: Ko.exe: No such file or directory\n" + found},
      {{"--image=" + img + "::GAMES", "--check"},
       "kotune: " + img + "::GAMES: No such file or directory\n"
       "kotune: " + volume + ": no folder GAMES\n" + found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome outcome = run_binary(c.args, floppy.dir.path());
    EXPECT_EQ(outcome.status, 255);
    // In the first three cases the folder exists and only Ko.exe is missing; GAMES itself is
    // missing, which gives the "no folder" line and another console line.
    bool opened = c.err.find("no folder") == std::string::npos;
    // Works because the cases that use --check put it last; a new case has to do the same.
    bool check = c.args.back() == "--check";
    EXPECT_EQ(outcome.out,
              banner() + (opened ? target_missing_line() : target_unreadable_line()) + (check ? check_line() : ""));
    EXPECT_EQ(outcome.err, c.err);
    // Compared with == inside EXPECT_TRUE, so that a failure does not print two binary images. The
    // four runs share one floppy, so a write by one would also fail those after it.
    EXPECT_TRUE(read_file(img) == floppy.before) << "the image changed";
  }

  // kodump looks for FILE as kotune for Ko.exe.
  Outcome dumped = run_program(KODUMP_BINARY, {"--image", img + "::DOS"}, floppy.dir.path());
  // kodump reports the failure with 2, where kotune ends in 255.
  EXPECT_EQ(dumped.status, 2);
  EXPECT_EQ(dumped.out, "");
  EXPECT_EQ(dumped.err, "kodump: " + volume + ", folder DOS: Ko.exe: No such file or directory\n" + "kodump: " + img +
                            ": volume 1 holds Ko.exe in DOS/KO; give --image=" + img + "::DOS/KO\n");
  // A FILE argument replaces Ko.exe in the search. OTHER.EXE stands nowhere in the volume, so the
  // last line has no folder to suggest.
  Outcome none = run_program(KODUMP_BINARY, {"--image=" + img + "::DOS/KO", "OTHER.EXE"}, floppy.dir.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "kodump: " + volume + ", folder DOS/KO: OTHER.EXE: No such file or directory\n" + "kodump: " +
                          img + ": no OTHER.EXE anywhere in volume 1\n");
}

TEST(ImagePlace, VerboseSaysWhatTheRunDid) {
  if (std::string missing = missing_tools(disk_tools()); !missing.empty()) GTEST_SKIP() << missing;
  Floppy floppy;
  const std::string img = floppy.image;
  const std::string place = img + ", volume 1 (the whole disk at byte 0), folder DOS/KO: Ko.exe";
  // The size is that of the whole floppy, 1440 * 1024 = 1474560 bytes, as without a partition
  // table the volume starts at byte 0.
  const std::string head = "image " + img + ": raw image\n" +
                           "volume 1: the whole disk at byte 0, 1474560 bytes, label FLOPPY\n" + "folder DOS/KO\n";
  // Puts the program's name before each line: "a\nb\n" for kodump becomes "kodump: a\nkodump:
  // b\n". The text must end in LF, because a find that fails would set `at` back to 0 and the loop
  // would not end.
  auto lines = [](const std::string& program, const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      out += program + ": " + text.substr(at, end + 1 - at);
      at = end + 1;
    }
    return out;
  };
  // Built a second time only for its numbers. The block's place is counted from the start of
  // Ko.exe, not of the image, so the host run below expects the same numbers.
  const SampleExe sample = make_sample_exe();
  const std::string read = "read " + place + ": " + std::to_string(sample.bytes.size()) + " bytes, the block at byte " +
                           std::to_string(sample.block_offset) + "\n";

  // The dry run goes first, while the image still equals floppy.before; the next run changes it.
  Outcome checked = run_binary({"--verbose", "--image", img + "::DOS/KO", "--check"}, floppy.dir.path());
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.err, lines("kotune", head + read));
  EXPECT_TRUE(read_file(img) == floppy.before);

  Outcome written = run_binary({"--image=" + img + "::DOS/KO", "--verbose"}, floppy.dir.path());
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.err, lines("kotune", head + read + "wrote " + place + "\n"));
  EXPECT_FALSE(read_file(img) == floppy.before);

  // Ko.exe is customized by now, yet the same read line is expected: writing the block changes
  // neither the file's size nor the block's place.
  Outcome dumped = run_program(KODUMP_BINARY, {"--verbose", "--image", img + "::DOS/KO"}, floppy.dir.path());
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.err, lines("kodump", head + read));

  // On the host: the folder, Ko.exe read and written.
  TempDir host;
  write_sample_exe(host);
  write_file(host.file("Ko.cfg"), "command {\nls = ls\n}\n");
  // Without an image there is no volume to name: the lines give the folder as "." and the bare
  // file name.
  Outcome plain = run_binary({"--verbose"}, host.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, lines("kotune", "folder .\nread Ko.exe: " + std::to_string(sample.bytes.size()) +
                                           " bytes, the block at byte " + std::to_string(sample.block_offset) +
                                           "\nwrote Ko.exe\n"));
}

}  // namespace
}  // namespace kotune::test
