/*
 * Goes through each named disk image down to its FAT volumes and the Ko.exe files in them,
 * printing a line at each level. One Lister carries the options, the output and the log through
 * that descent. Its two flags are only ever set, never cleared, so no image can undo another's
 * result, and list_images turns them into the exit status at the end. A failure is logged and
 * skips only the image, volume or file it concerns. list_folders takes another path, through
 * TargetPlace, and gives up at the first failure.
 */
#include "dump/image_list.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/cp932.h"
#include "disk/containers.h"
#include "disk/fat_file_system.h"
#include "disk/image_volume.h"
#include "dump/records.h"
#include "front/target_place.h"
#include "front/volume_search.h"
#include "platform/path.h"
#include "target/target_file.h"

namespace kotune {

namespace {

constexpr std::string_view kTarget = "Ko.exe";

// Text from a volume (names, a label) as the console shows it.
std::string shown(std::string_view cp932, Encoding encoding) {
  // Names and labels are stored in code page 932, so only a UTF-8 console needs a conversion; for
  // another encoding the bytes go out as they are.
  if (encoding != Encoding::utf8) return std::string(cp932);
  std::string out;
  append_cp932_as_utf8(cp932, out, NoCharacter::hex);
  return out;
}

// Only 1 takes the singular: 0 gives "0 commands".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string time_text(const std::optional<DosFileTime>& time) {
  if (!time) return "no date";
  const DosTime& t = time->fields;
  char text[32];
  // DOS keeps seconds in units of two, so a stored 29 is shown as 58 and odd seconds never appear.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year(), t.month(), t.day(), t.hour(),
                t.minute(), t.two_seconds() * 2);
  return text;
}

// Holds references to the caller's options, sink and log, so it must not outlive the call that
// made it.
struct Lister {
  const ListOptions& options;
  Sink& out;
  ErrorLog& log;
  // Decides the exit status even when `failed` is set as well.
  bool found_block = false;
  bool failed = false;

  void line(const std::string& text) { out.write(text + "\n"); }

  // One Ko.exe: its line, or why it cannot be read. `image` and `partition`
  // are the options that reach it, but for its folder.
  void target(FileSystem& volume, const std::string& head, const std::string& image, const std::string& partition,
              const FoundFile& file) {
    std::string path = file.folder.empty() ? file.name : file.folder + "/" + file.name;
    TargetFile exe;
    ReadCause cause;
    // A file in the volume's root has an empty folder, which read_target is given as "."; `path`,
    // by contrast, is only for display.
    std::string dir = file.folder.empty() ? "." : join_path(".", file.folder);
    if (read_target(volume, dir, file.name, exe, ReadPurpose::block, &cause) != ReadStatus::ok) {
      log.say(head + shown(path, options.encoding), read_cause_text(cause));
      failed = true;
      return;
    }
    std::string text = head + shown(path, options.encoding) + ", " + std::to_string(exe.size) + " bytes, " +
                       time_text(exe.time) + ", ";
    // Having no block is no failure: neither flag changes, so images with only such files end in
    // kListNone.
    if (!exe.block_offset) {
      line(text + "no configuration block");
      return;
    }
    ConfigBlock block;
    std::memcpy(&block, exe.block_bytes.data(), kBlockSize);
    // read_records stops at the first record that does not parse, so a damaged table counts only
    // the commands before that point.
    std::size_t commands = read_records(block).records.size();
    found_block = true;
    // For a.img with Ko.exe in TOOLS on the second of two volumes this ends in
    // "--image=a.img::TOOLS --partition=2"; in the root the "::" part is left out.
    line(text + "a configuration block, " + counted(commands, "command", "commands") + ": --image=" + image +
         (file.folder.empty() ? "" : "::" + shown(file.folder, options.encoding)) + partition);
  }

  void image(const std::string& name) {
    ImageDisk disk;
    std::vector<std::string> errors;
    if (!open_image_disk(*options.host, options.base_dir, name, disk, errors)) {
      for (const std::string& error : errors) log.say(error);
      failed = true;
      return;
    }
    // Notes are logged without setting `failed`, as the image did open.
    for (const std::string& note : disk.notes) log.say(note);
    std::size_t count = disk.volumes.size();
    line(name + ": " + std::string(container_name(disk.container.kind)) + ", " + std::to_string(disk.size) +
         " bytes, " + counted(count, "FAT volume", "FAT volumes"));
    for (std::size_t i = 0; i < count; ++i) {
      const FoundVolume& found = disk.volumes[i];
      std::string head = name + ": volume " + std::to_string(i + 1) + ": ";
      line(name + ": volume " + shown(volume_line(i + 1, found), options.encoding) + ", FAT" +
           std::to_string(found.boot.fat_type));
      VolumeProblem problem;
      // Through the disk's map: a growing disk's volume lies in pieces of the file, or of the files beside it.
      ImageReader reader(*options.host, disk.image.get(), disk.size, disk.container.map, disk.extents.others);
      std::unique_ptr<FatFileSystem> volume =
          FatFileSystem::open(*options.host, disk.image.get(), reader, found.offset, found.boot, problem);
      // One volume that does not open leaves the image's other volumes to be listed.
      if (!volume) {
        log.say(name + ": " + found.where + ": " + problem.text());
        failed = true;
        continue;
      }
      // With one volume, --image alone finds it.
      std::string partition = count > 1 ? " --partition=" + std::to_string(i + 1) : "";
      std::vector<FoundFile> files = find_files_named(*volume, kTarget);
      if (files.empty()) line(head + "no " + std::string(kTarget));
      for (const FoundFile& file : files) target(*volume, head, name, partition, file);
      // Asked only after the search and the reads, so that trouble met during either counts as a
      // failure, although lines for this volume may already be out.
      if (volume->problem()) {
        log.say(name + ": " + found.where + ": " + volume->problem().text());
        failed = true;
      }
    }
  }
};

}  // namespace

// A block found outweighs failures: with one unreadable image and one holding a block the result
// is kListFound. An empty `images` gives kListNone.
int list_images(const std::vector<std::string>& images, const ListOptions& options, Sink& out, ErrorLog& log) {
  Lister lister{options, out, log};
  for (const std::string& name : images) lister.image(name);
  if (lister.found_block) return kListFound;
  return lister.failed ? kListFailed : kListNone;
}

bool list_folders(const std::string& image, const std::optional<std::string>& partition, const ListOptions& options,
                  Sink& out, ErrorLog& log) {
  TargetPlace place;
  std::string error;
  PlaceOptions place_options;
  place_options.image = image;
  place_options.partition = partition;
  place_options.base_dir = options.base_dir;
  // Preparing yields a single message and opening may yield several; either failure returns before
  // anything is written to `out`.
  if (!place.prepare(place_options, options.encoding, error)) {
    log.say(error);
    return false;
  }
  std::vector<std::string> errors;
  if (!place.open(*options.host, errors)) {
    for (const std::string& line : errors) log.say(line);
    return false;
  }
  for (const std::string& name : subfolders(place.fs(), place.dir())) out.write(shown(name, options.encoding) + "\n");
  return true;
}

}  // namespace kotune
