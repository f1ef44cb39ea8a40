// A FAT12, FAT16 or FAT32 volume inside an image file, as a file system of
// its own: the run finds, reads and patches Ko.exe there through the calls it
// makes on a host folder. The image is read and written through the host's
// file system, only at the places the volume's structures name.
//
// Paths use '/' ("KO.EXE", "DIR/SUB/KO.EXE", "." for the root); names are the
// code page 932 bytes DOS shows. Names compare regardless of ASCII case, as
// DOS compares them. A file keeps its size and its clusters: bytes are
// written in place only, and no file is made, renamed or removed; the
// volume's capabilities say so, so that the rewrite patches Ko.exe in place
// and keeps its directory entry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/fat_boot.h"
#include "disk/entry_times.h"
#include "disk/fat_directory.h"
#include "disk/fat_volume.h"
#include "disk/volume_problem.h"
#include "platform/file_system.h"

namespace kotune {

struct FatNode;

// A range of bytes of the image file, or of the file beside it that holds
// that part of its disk (DiskRun's `file`).
struct ImageRange {
  std::uint64_t offset = 0;
  std::size_t size = 0;
  std::uint32_t file = 0;
};

class FatFileSystem final : public FileSystem {
 public:
  // Opens the volume in [offset, offset + size) of the image open as
  // `image_fd` in `host`, which stays the caller's and must stay open while
  // this lives. None, with `problem` saying why, when the image is too short
  // for the range or the range holds no FAT volume.
  static std::unique_ptr<FatFileSystem> open(FileSystem& host, int image_fd, std::uint64_t offset,
                                             std::uint64_t size, VolumeProblem& problem);
  // The same for a volume whose boot sector has been read already.
  static std::unique_ptr<FatFileSystem> open(FileSystem& host, int image_fd, std::uint64_t offset,
                                             const FatBootSector& boot, VolumeProblem& problem);
  // The same for a volume at `offset` of the disk that `image` reads
  // through its map.
  static std::unique_ptr<FatFileSystem> open(FileSystem& host, int image_fd, const ImageReader& image,
                                             std::uint64_t offset, const FatBootSector& boot, VolumeProblem& problem);
  // The file system's own open, which the one above would hide.
  using FileSystem::open;

  const FatBootSector& boot_sector() const { return volume_.boot(); }
  // A file is opened for writing only when no other file or directory holds
  // one of its clusters and the FAT's copies agree (EIO otherwise, with the
  // problem named). After this call every file opened is checked so, so that
  // a run that means to write refuses when it loads the file, --check too.
  void check_every_open() { check_every_open_ = true; }
  // What was wrong with the volume when the last call that failed failed
  // with EIO because of it (none after a host error alone).
  const VolumeProblem& problem() const { return problem_; }

  // For a journal of a patch, which keeps the image's own bytes: where bytes
  // [offset, offset + size) of the open file lie in the image file (through
  // the disk's map), one range for each run of the file in a row, and the
  // range of its entry that setting its times writes (the access date to the
  // write date). EIO where the image holds no place for them.
  Result<std::vector<ImageRange>> image_ranges(int fd, std::uint64_t offset, std::size_t size);
  Result<ImageRange> times_range(int fd);
  // The open file's path in the volume, and where the volume begins in the image.
  Result<std::string> path_of(int fd);
  std::uint64_t volume_offset() const { return offset_; }

 private:
  struct OpenFile;

  FatFileSystem(FileSystem& host, int image_fd, const ImageReader& image, std::uint64_t offset,
                const FatBootSector& boot, const FileStat& image_status);

  Result<int> open_once(const std::string& path, OpenMode mode) override;
  Status close_once(int fd) override;
  Result<int> duplicate_once(int fd) override;
  Result<std::size_t> read_once(int fd, void* data, std::size_t size) override;
  Result<std::size_t> pread_once(int fd, void* data, std::size_t size, std::int64_t offset) override;
  Result<std::size_t> write_once(int fd, const void* data, std::size_t size) override;
  Result<std::size_t> pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) override;
  Result<FileStat> fstat_once(int fd) override;
  Result<FileStat> lstat_once(const std::string& path) override;
  Result<FileStat> stat_once(const std::string& path) override;
  Status make_blocking_once(int fd) override;
  Status fsync_once(int fd) override;
  Status fchown_once(int fd, std::uint32_t owner, std::uint32_t group) override;
  Status fchmod_once(int fd, std::uint32_t permissions) override;
  Status set_times_once(int fd, Timestamp accessed, Timestamp modified) override;
  Status set_path_times_once(const std::string& path, Timestamp accessed, Timestamp modified) override;
  Status lock_once(int fd, bool wait) override;
  Result<std::string> realpath_once(const std::string& path) override;
  Result<TempFile> make_temp_once(const std::string& pattern) override;
  Status rename_once(const std::string& from, const std::string& to) override;
  Status unlink_once(const std::string& path) override;
  Result<std::vector<std::string>> list_directory_once(const std::string& path) override;
  Result<int> open_at_once(int dir, const std::string& name, OpenMode mode) override;
  Result<FileStat> stat_at_once(int dir, const std::string& name) override;
  Status set_times_at_once(int dir, const std::string& name, Timestamp accessed, Timestamp modified) override;
  Result<TempFile> make_temp_at_once(int dir, const std::string& pattern) override;
  Result<int> create_at_once(int dir, const std::string& name) override;
  Status rename_at_once(int dir, const std::string& from, const std::string& to) override;
  Status unlink_at_once(int dir, const std::string& name) override;
  Result<std::vector<std::string>> list_directory_at_once(int dir) override;
  Capabilities capabilities_of(const std::string& path) override;
  Result<std::vector<std::string>> list_attributes_once(int fd) override;
  Result<std::vector<std::uint8_t>> get_attribute_once(int fd, const std::string& name) override;
  Status set_attribute_once(int fd, const std::string& name, std::span<const std::uint8_t> value) override;
  Status remove_attribute_once(int fd, const std::string& name) override;

  Result<OpenFile*> file_of(int fd);
  // The path of `name` in the directory open as `dir`.
  Result<std::string> path_at(int dir, const std::string& name);
  // With `just_found`, the times that the directory just read gave the
  // node; otherwise its entry is read again, as the times change.
  Result<FileStat> status_of(const FatNode& node, bool just_found = false);
  // Appends the places in the image file of the `size` bytes at `at` of the
  // volume; false where any has none.
  bool file_ranges(std::uint64_t at, std::uint64_t size, std::vector<ImageRange>& out) const;
  Status write_times(const FatNode& node, Timestamp accessed, Timestamp modified);
  // What a write into the file of `node` and `chain` would first check:
  // the FATs, the clusters' owner, and that the image holds a place of its
  // own for each byte of the file and of its entry.
  bool writable_alone(const FatNode& node, const std::vector<std::uint32_t>& chain);

  FatVolume volume_;
  FileStat image_status_;
  std::uint64_t offset_;
  VolumeProblem problem_;
  EntryTimes times_;
  std::map<int, std::shared_ptr<OpenFile>> open_files_;
  int next_fd_ = 3;
  bool check_every_open_ = false;
  bool fats_checked_ = false;
  // The entries of files found to hold their clusters alone.
  std::vector<std::uint64_t> sole_owners_;
};

}  // namespace kotune
