/*
 * Opens the input as a FAT volume held in a sparse image, walks its directories and files within
 * fixed bounds, and then patches the first file that gave any bytes. The host counts the bytes
 * written to it, which is how the checks prove that reading writes nothing and that a patch writes
 * exactly its own bytes. The walk has to come first: it finds the file to patch, and the count
 * must still be zero when it ends. The first problem found is returned as text, an empty string
 * meaning none.
 */
#include <time.h>

#include <cstring>
#include <memory>
#include <vector>

#include "checks.h"
#include "disk/fat_file_system.h"
#include "files/open_for_reading.h"
#include "platform/path.h"
#include "target/target_file.h"
#include "sparse_image.h"
#include "volume_snapshot.h"

namespace kotune::fuzz {

namespace {

// The two counters run over the whole walk, not per directory or file, so they bound its total
// work. Once `problem` is set, the loops over names stop at their next entry.
struct Walk {
  FatFileSystem& fat;
  std::size_t entries = 0;
  std::uint64_t read = 0;
  std::string patch_path;  // the first file with bytes, for the patch
  std::string problem;
};

// A failure with EIO must say what is wrong with the volume.
bool named(Walk& w, int error, const std::string& what) {
  // Errors other than EIO pass unquestioned. Callers find the verdict in w.problem.
  if (error == EIO && !w.fat.problem()) {
    w.problem = what + ": EIO without a fault named";
    return false;
  }
  if (error == EIO && w.fat.problem().text().empty()) {
    w.problem = what + ": a fault without words";
    return false;
  }
  return true;
}

void read_file_whole(Walk& w, const std::string& path, const FileStat& st) {
  UniqueFd fd = open_for_reading(w.fat, path);
  if (!fd.valid()) return;
  std::vector<char> piece(4096);
  std::uint64_t got = 0;
  // Tested before each piece, so the total may pass the bound by less than one piece: at 1048575
  // bytes read, one more of 4096 makes 1052671.
  while (w.read < kMaxRead) {
    Result<std::size_t> n = w.fat.pread(fd.get(), piece.data(), piece.size(), static_cast<std::int64_t>(got));
    if (!n.ok()) {
      named(w, n.error, path);
      return;
    }
    if (n.value == 0) break;
    got += n.value;
    w.read += n.value;
  }
  // The size is compared only while the budget lasts, for then the loop can only have ended at the
  // end of the file. A file cut short by the budget proves nothing about its size.
  if (w.read < kMaxRead && got != st.size) w.problem = path + ": read " + std::to_string(got) + " bytes of " + std::to_string(st.size);
  if (got > 0 && w.patch_path.empty()) w.patch_path = path;
}

// Goes depth first. "." and ".." count as entries too, and once the count passes kMaxEntries every
// caller up the recursion returns at its next name.
void walk(Walk& w, const std::string& dir, std::size_t depth) {
  Result<std::vector<std::string>> names = w.fat.list_directory(dir);
  if (!names.ok()) {
    named(w, names.error, dir);
    return;
  }
  for (const std::string& name : names.value) {
    if (!w.problem.empty() || ++w.entries > kMaxEntries) return;
    if (name == "." || name == "..") continue;
    // A slash within a name would make the joined path lead somewhere else, so the reader must not
    // hand one out.
    if (name.empty() || name.find('/') != std::string::npos) {
      w.problem = dir + ": an entry named \"" + name + "\"";
      return;
    }
    std::string path = join_path(dir, name);
    Result<FileStat> st = w.fat.lstat(path);
    if (!st.ok()) {
      named(w, st.error, path);
      continue;
    }
    if (st.value.regular) {
      read_file_whole(w, path, st.value);
    } else if (depth < kMaxDepth) {
      // The root is depth 0, so directories down to depth 6 are listed and those below are left
      // out.
      walk(w, path, depth + 1);
    }
  }
}

// Patches the first bytes of the file and sets its time: they read back,
// the image keeps its size, and no more bytes are written than asked for.
std::string patch(SparseImage& host, FatFileSystem& fat, const std::string& path) {
  // Taken before the file is opened for writing, as the state that the snapshot at the end is held
  // against.
  VolumeSnapshot seen = snapshot_volume(fat);
  Result<int> opened = fat.open(path, OpenMode::read_write);
  // A read-only file, or one that shares clusters with another or whose
  // FAT copies disagree (named, and nothing written).
  if (!opened.ok() && opened.error == EIO && fat.problem() && host.bytes_written() == 0) return "";
  if (!opened.ok()) return opened.error == EACCES ? "" : path + ": opened for reading, not for writing";
  UniqueFd fd(fat, opened.value);
  Result<FileStat> st = fat.fstat(fd.get());
  if (!st.ok()) return path + ": no status of an open file";
  // A file of 5 bytes gets 5 and one of 1000 gets 16, so the patch never reaches past the end.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(st.value.size, 16));
  std::string bytes(n, 'K');
  std::uint64_t before = host.bytes_written();
  std::uint64_t size = host.size();
  Result<std::size_t> written = fat.pwrite(fd.get(), bytes.data(), bytes.size(), 0);
  if (!written.ok() || written.value != n) return path + ": the patch was not written";
  // The count covers the whole image, so a write to the FAT or a directory entry would show here
  // as well.
  if (host.bytes_written() - before != n) return path + ": the patch wrote other bytes too";
  std::string back(n, '\0');
  if (!read_fully(fat, fd.get(), reinterpret_cast<unsigned char*>(back.data()), n, 0).ok() || back != bytes) {
    return path + ": the patch does not read back";
  }
  // The offset is the first byte after the end: the file must not grow, and the refusal must be
  // EFBIG.
  Result<std::size_t> beyond = fat.pwrite(fd.get(), "x", 1, static_cast<std::int64_t>(st.value.size));
  if (beyond.ok() || beyond.error != EFBIG) return path + ": a write beyond the end was taken";
  // 2001-02-03 04:05:07 local: FAT keeps 06.
  struct tm local {};
  // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 mean February 2001.
  local.tm_year = 101;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 4;
  local.tm_min = 5;
  local.tm_sec = 7;
  // A negative value leaves it to mktime to find out whether summer time applies.
  local.tm_isdst = -1;
  time_t moment = mktime(&local);
  before = host.bytes_written();
  if (!fat.set_times(fd.get(), st.value.accessed, Timestamp{moment, 0}).ok()) return path + ": set_times failed";
  // The entry's four bytes, or none where it holds that time already.
  std::uint64_t wrote = host.bytes_written() - before;
  // FAT keeps the time in steps of two seconds, so 7 seconds are stored as 6, one less than
  // `moment`.
  bool had_it = st.value.modified.seconds == moment - 1;
  if (wrote != (had_it ? 0u : 4u)) return path + ": the time wrote other bytes than its own four";
  Result<FileStat> now = fat.fstat(fd.get());
  if (!now.ok() || now.value.modified.seconds != moment - 1) return path + ": the time does not read back in two seconds";
  if (now.value.accessed.seconds != st.value.accessed.seconds) return path + ": the access date changed";
  if (host.size() != size) return path + ": the image changed its size";
  // Closed before the second snapshot, so that anything the close changed would show in it.
  fd.reset();
  std::string changed = snapshot_changes(seen, snapshot_volume(fat), st.value.inode, 0, n);
  if (!changed.empty()) return path + ": the patch changed more than its bytes and time: " + changed;
  return "";
}

}  // namespace

std::string fat_volume_once(std::string_view input) {
  SparseImage host(input);
  VolumeProblem problem;
  std::unique_ptr<FatFileSystem> fat = FatFileSystem::open(host, SparseImage::kFd, 0, host.size(), problem);
  if (!fat) {
    // Not opening is a fair outcome for arbitrary input, as long as the reason is given and
    // nothing was written.
    if (!problem || problem.text().empty()) return "the volume did not open, and no fault was named";
    if (host.bytes_written() != 0) return "a volume that did not open was written";
    return "";
  }
  Walk w{*fat, 0, 0, {}, {}};
  walk(w, ".", 0);
  if (!w.problem.empty()) return w.problem;
  if (host.bytes_written() != 0) return "reading the volume wrote it";
  // Whether Ko.exe is there or has a block does not matter here, so the result is dropped; only
  // the write count is checked.
  TargetFile exe;
  (void)read_target(*fat, ".", "Ko.exe", exe, ReadPurpose::block);
  if (host.bytes_written() != 0) return "reading Ko.exe wrote the volume";
  if (fat->make_temp("X.XXXXXX").error != EACCES) return "a temporary file was not refused";
  if (w.patch_path.empty()) return "";
  return patch(host, *fat, w.patch_path);
}

}  // namespace kotune::fuzz
