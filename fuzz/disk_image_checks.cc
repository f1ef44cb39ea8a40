// A whole --image run of kotune on a disk image, and kodump's after it.
#include <string>

#include "base/console.h"
#include "checks.h"
#include "diag/diagnostics.h"
#include "dump/dump.h"
#include "fuzz_files.h"
#include "run/run.h"

namespace kotune::fuzz {

// Checks kotune's run first, then uses the image it left as the input of kodump's. The order
// matters: kodump's result is judged by kotune's status, and its image is compared with the one
// read between the two runs.
std::string disk_image_once(const std::string& dir, std::string_view image) {
  const std::string path = dir + "/disk.img";
  constexpr std::string_view kConfig = "set {\nSELECT = on\n}\n";
  if (!put_file(path, image.data(), image.size()) || !put_file(dir + "/Ko.cfg", kConfig.data(), kConfig.size())) {
    return "cannot write the image";
  }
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
  // A run may fail on a damaged image, but then it must leave each byte as it was.
  if (status == kFailureStatus && after != image) return "a failed run changed the image";
  // Decides only for a successful run, since a failed one has just been held to equal bytes.
  if (after.size() != image.size()) return "the image changed its size";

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
  if (dumped_image != after) return "kodump changed the image";
  // Only a successful kotune run demands an exact dump; after a failed one any of the three
  // statuses will do.
  if (status == 0 && dumped != kDumpExact) return "kodump does not read back the block kotune wrote";
  return "";
}

}  // namespace kotune::fuzz
