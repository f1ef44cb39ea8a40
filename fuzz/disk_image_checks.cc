// A whole --image run of kotune on a disk image, and kodump's after it.
#include <string>

#include "base/console.h"
#include "checks.h"
#include "diag/diagnostics.h"
#include "disk/image_volume.h"
#include "dump/dump.h"
#include "fuzz_files.h"
#include "run/run.h"
#include "target/config_block.h"
#include "target/target_file.h"
#include "volume_snapshot.h"

namespace kotune::fuzz {

namespace {

// The volume that kotune would choose, as a reader sees it: every file and
// directory, and where Ko.exe's block lies.
struct VolumeSeen {
  // Stays false when the request is turned down or the volume does not open; the other members
  // then keep their defaults.
  bool opened = false;
  VolumeSnapshot files;
  std::uint64_t target = 0;  // Ko.exe's inode
  std::size_t block_offset = 0;
};

// Called both before and after kotune's run, so that the two snapshots come by the same path
// through the image and can be compared directly.
VolumeSeen look_into(const std::string& dir) {
  VolumeSeen seen;
  ImageRequest request;
  std::string error;
  if (!make_image_request({std::string("disk.img"), std::nullopt, dir, false, false}, Encoding::cp932, request,
                          error)) {
    return seen;
  }
  ImageVolume volume;
  std::vector<std::string> errors;
  if (!open_image_volume(real_file_system(), request, volume, errors)) return seen;
  seen.opened = true;
  seen.files = snapshot_volume(*volume.volume);
  TargetFile exe;
  // A volume without a readable Ko.exe still counts as opened; inode and offset then stay 0.
  if (read_target(*volume.volume, volume.dir, "Ko.exe", exe, ReadPurpose::block) == ReadStatus::ok) {
    seen.target = exe.held_status.inode;
    seen.block_offset = exe.block_offset.value_or(0);
  }
  return seen;
}

}  // namespace

// Returns the first broken rule in words, or an empty string when all hold. A run that fails is no
// problem in itself, since the image may be anything; what counts is what it leaves behind.
std::string disk_image_once(const std::string& dir, std::string_view image) {
  const std::string path = dir + "/disk.img";
  constexpr std::string_view kConfig = "set {\nSELECT = on\n}\n";
  if (!put_file(path, image.data(), image.size()) || !put_file(dir + "/Ko.cfg", kConfig.data(), kConfig.size())) {
    return "cannot write the image";
  }
  // Has to come before run(), which may write the same disk.img.
  VolumeSeen before = look_into(dir);
  RunOptions options;
  options.dir = dir;
  options.colour = false;
  StringSink out;
  StringSink err;
  int status = run({"kotune", "--image=disk.img"}, out, err, options);
  std::string after;
  if (!get_file(path, after)) return "the image cannot be read after kotune's run";
  if (ran_out_of_memory(err.text)) return "kotune's run ran out of memory";
  if (status != 0 && status != kFailureStatus) return "kotune's status " + std::to_string(status);
  if (status == kFailureStatus && after != image) return "a failed run changed the image";
  if (after.size() != image.size()) return "the image changed its size";
  if (status == 0) {
    // No other file or directory may have paid for the write.
    if (!before.opened) return "kotune wrote a volume that a reader cannot open";
    VolumeSeen now = look_into(dir);
    if (!now.opened) return "the volume does not open after kotune's run";
    // The offset counts from the start of Ko.exe, not of the image, so the kBlockSize bytes from
    // there are the only file contents allowed to differ.
    std::string changed = snapshot_changes(before.files, now.files, before.target, before.block_offset, kBlockSize);
    if (!changed.empty()) return "kotune's run changed more than Ko.exe's block and time: " + changed;
  }

  DumpOptions dump_options;
  dump_options.dir = dir;
  StringSink dump_out;
  StringSink dump_err;
  int dumped = dump({"kodump", "--image=disk.img"}, dump_out, dump_err, dump_options);
  if (dumped != kDumpExact && dumped != kDumpInexact && dumped != kDumpFailed) {
    return "kodump's status " + std::to_string(dumped);
  }
  std::string dumped_image;
  if (!get_file(path, dumped_image)) return "the image cannot be read after kodump's run";
  // Compared with what kotune left, not with the input, because a successful run may have changed
  // the image.
  if (dumped_image != after) return "kodump changed the image";
  // An exact dump is asked for only after kotune succeeded; otherwise each of the three statuses
  // above will do.
  if (status == 0 && dumped != kDumpExact) return "kodump does not read back the block kotune wrote";
  return "";
}

}  // namespace kotune::fuzz
