#include "image/rewrite.h"

#include <optional>
#include <span>

#include "platform/break_guard.h"
#include "platform/file_replace.h"
#include "image/config_block.h"

namespace kotune {

namespace {

bool failed(Console& console) {
  console.text("\r     Ko.exe の更新に失敗しました.\x07\n");
  return false;
}

}  // namespace

bool write_target(Console& console, FileSystem& fs, ExeImage& image, std::size_t block_offset) {
  // Opening the file for writing first tells whether it may be written at all;
  // for reading too, so that a patch in place can keep the bytes it replaces.
  Result<int> opened = fs.open(image.path, OpenMode::read_write);
  if (!opened.ok()) return failed(console);
  UniqueFd original(fs, opened.value);
  Result<FileStat> st = fs.fstat(original.get());
  // A file that changed its size since it was read is no longer the one patched.
  if (!st.ok() || !st.value.regular || st.value.size != image.bytes.size()) return failed(console);

  std::optional<DosTime> time;
  if (image.time_known) time = image.time;
  std::span<const std::uint8_t> bytes(image.bytes);
  bool ok;
  {
    BreakGuard guard;
    // Every name of a hard-linked file must keep seeing the one file.
    if (st.value.links > 1) {
      ok = patch_file(fs, original.get(), static_cast<std::int64_t>(block_offset),
                      bytes.subspan(block_offset, kBlockSize), st.value, time);
    } else {
      // Closed before the rename: Windows cannot replace a file that is open.
      original.reset();
      ok = replace_file(fs, image.path, bytes, st.value, time);
    }
  }
  if (!ok) return failed(console);
  image.bytes = {};
  return true;
}

}  // namespace kotune
