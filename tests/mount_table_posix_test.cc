// Which mount holds a path, by the lines of /proc/self/mountinfo.
#include <gtest/gtest.h>

#include "support/fuse_mount.h"
#include "support/test_support.h"

#include "platform/posix/mount_table.h"

namespace kotune {
namespace {

constexpr std::string_view kTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:26 / /tmp rw,nosuid shared:5 - tmpfs tmpfs rw\n"
    "46 30 0:41 / /tmp/ffm rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0,group_id=0\n"
    "47 30 0:42 / /tmp/my\\040disk rw - fuse.fusefat fusefat rw\n"
    "48 30 0:43 / /tmp/ffm rw - vfat /dev/loop0 rw\n"
    "broken line\n"
    "49 30 0:44 / /mnt/x rw\n";

TEST(MountTable, DeepestAndLastMountHoldsThePath) {
  struct Case {
    std::string_view path;
    std::optional<std::string> type;
  };
  // A mount point matches only at a path component's end: "/tmp" is a string prefix of
  // "/tmpx/KO.EXE" but doesn't hold it, so "/" answers with ext4. Escapes are decoded in the
  // table, not in the path, so a literal \040 in a path misses "/tmp/my disk" and falls back to
  // /tmp.
  const Case cases[] = {
      {"/", "ext4"},
      {"/home/user/KO.EXE", "ext4"},
      {"/tmp", "tmpfs"},
      {"/tmpx/KO.EXE", "ext4"},
      // Mounted over the fusefat mount: the last one shows.
      {"/tmp/ffm/KO.EXE", "vfat"},
      {"/tmp/my disk/KO.EXE", "fuse.fusefat"},
      {"/tmp/my\\040disk/KO.EXE", "tmpfs"},
      {"/mnt/x/KO.EXE", "ext4"},
      {"relative", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mount_type_in(kTable, c.path), c.type) << c.path;
  }
  // With no lines, not even "/" has a mount: the answer is no type, not a default.
  EXPECT_EQ(mount_type_in("", "/"), std::nullopt);
}

TEST(MountTable, FusefatType) {
  EXPECT_TRUE(is_fusefat_type("fuse.fusefat"));
  // The "fuse." prefix alone isn't enough.
  EXPECT_FALSE(is_fusefat_type("fuse.exfat-fuse"));
  EXPECT_FALSE(is_fusefat_type("vfat"));
}

TEST(MountTable, WhatAFuseDriverDoes) {
  Capabilities fusefat;
  fusefat.rename_over = RenameOver::long_name_only;
  fusefat.time_step_ns = 2 * kNanosecondsPerSecond;
  fusefat.stores_times_as_set = false;
  // Only the time step differs from the defaults here.
  Capabilities other;
  other.time_step_ns = kNanosecondsPerSecond;
  struct Case {
    std::string_view type;
    Capabilities does;
  };
  // The type counts with or without its "fuse." prefix, and an empty type is treated as an unknown
  // driver.
  const Case cases[] = {
      {"fuse.fusefat", fusefat}, {"fusefat", fusefat}, {"fuseblk", other}, {"fuse.sshfs", other}, {"", other},
  };
  for (const Case& c : cases) EXPECT_EQ(fuse_capabilities(c.type), c.does) << c.type;
}

// Asked of the host where the mounts are: fusefat's answers, exfat-fuse's
// (a "fuseblk" mount) whole seconds, and a local disk's defaults.
TEST(MountTable, TheHostAnswersForTheMountThatHoldsThePath) {
  const test::FileSystemKind fat{.name = "FAT16",
                                 .image_kib = 4096,
                                 .make = {{"mkfs.fat", "-F", "16", "-s", "1", "{image}"}, "dosfstools"},
                                 .mount = {{"fusefat", "-f", "-o", "rw+", "{source}", "{dir}"}, "fusefat"}};
  const test::FileSystemKind exfat{.name = "exFAT",
                                   .image_kib = 4096,
                                   .make = {{"mkfs.exfat", "{image}"}, "exfatprogs"},
                                   .mount = {{"mount.exfat-fuse", "-d", "{source}", "{dir}"}, "exfat-fuse"},
                                   .needs_block_device = true};
  FileSystem& host = real_file_system();
  test::TempDir local;
  EXPECT_EQ(host.capabilities(local.path()), Capabilities{});
  {
    test::FuseVolume volume(fat);
    // A skip returns from the whole test, so without this volume the exFAT part doesn't run
    // either.
    if (!volume.unavailable().empty()) GTEST_SKIP() << "FAT16 through FUSE: " << volume.unavailable();
    EXPECT_EQ(host.capabilities(volume.dir()), fuse_capabilities("fuse.fusefat"));
    // Asks about a file inside the mount too, not just the mount point itself.
    test::write_file(volume.file("KO.EXE"), "x");
    EXPECT_EQ(host.capabilities(volume.file("KO.EXE")), fuse_capabilities("fuse.fusefat"));
  }
  test::FuseVolume volume(exfat);
  if (!volume.unavailable().empty()) GTEST_SKIP() << "exFAT through FUSE: " << volume.unavailable();
  EXPECT_EQ(host.capabilities(volume.dir()).time_step_ns, kNanosecondsPerSecond);
}

}  // namespace
}  // namespace kotune
