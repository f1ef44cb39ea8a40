// Ko.exe inside disk images, customized by the Windows program: the images
// are made on the Linux side of the test run (tools/windows_disk_images.sh,
// the DiskImages.Make test), and checked there with mtools and fsck.fat once
// these runs have left beside each image the file the same run gives in a
// Windows folder (DiskImages.Check).
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"

namespace kotune::test {
namespace {

#ifdef KOTUNE_DISK_IMAGES_DIR
constexpr const char* kImagesDir = KOTUNE_DISK_IMAGES_DIR;
#else
constexpr const char* kImagesDir = "";
#endif

bool exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(WindowsDiskImage, CustomizesAsInAFolder) {
  const std::string dir = kImagesDir;
  if (dir.empty() || !exists(dir + "/KO.EXE")) {
    if (exists(dir + "/SKIP")) GTEST_SKIP() << read_file(dir + "/SKIP");
    GTEST_SKIP() << "no disk images: the DiskImages.Make test makes them on the Linux side";
  }
  const std::string sample = read_file(dir + "/KO.EXE");
  const std::string config = read_file(KOTUNE_SOURCE_DIR "/examples/Ko.cfg");
  TempDir host;
  write_file(host.file("Ko.exe"), sample);
  write_file(host.file("Ko.cfg"), config);
  Outcome in_folder = run_binary({}, host.path());
  ASSERT_EQ(in_folder.status, 0) << in_folder.err;
  const std::string customized = read_file(host.file("Ko.exe"));

  for (const char* name : {"floppy.img", "mbr.vhd", "pc98.hdi"}) {
    SCOPED_TRACE(name);
    const std::string image = dir + "/" + name;
    TempDir work;
    write_file(work.file("Ko.cfg"), config);
    const std::string before = read_file(image);

    Outcome checked = run_binary({"--image=" + image, "--check"}, work.path());
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.err, "");
    EXPECT_TRUE(read_file(image) == before) << "--check changed the image";

    Outcome ran = run_binary({"--image=" + image}, work.path());
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, in_folder.out);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(read_file(image).size(), before.size());
    // For DiskImages.Check, which takes Ko.exe out with mtools.
    if (ran.status == 0) write_file(image + ".expected", customized);
  }
}

}  // namespace
}  // namespace kotune::test
