// A disk image as a fuzz input, for the FAT volume fuzzer, the seeds that
// tools/make_fat_corpus.sh makes and the suite that replays them: mostly
// zeros, so only the pieces that are not are given. The input is the image's
// size (4 bytes, little-endian), then pieces, each its offset (4 bytes), its
// length (2 bytes) and its bytes; the rest of the image is zeros. A piece cut
// by the input's end, or beyond the image, counts as far as it goes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kotune {

// The largest image an input stands for.
inline constexpr std::uint64_t kMaxSparseImage = std::uint64_t{256} << 20;

// The input for an image.
std::string encode_sparse_image(std::string_view image);

// An image held in pages in memory, as the one open file of a file system
// that counts the bytes written to it. Only what a FAT volume calls for works.
class SparseImage final : public FileSystem {
 public:
  explicit SparseImage(std::string_view input);

  static constexpr int kFd = 3;
  std::uint64_t size() const { return size_; }
  std::uint64_t bytes_written() const { return written_; }

 private:
  static constexpr std::uint64_t kPage = 4096;

  Result<int> open_once(const std::string&, OpenMode) override { return {-1, ENOSYS}; }
  Status close_once(int) override { return {}; }
  Result<int> duplicate_once(int) override { return {-1, ENOSYS}; }
  Result<std::size_t> read_once(int, void*, std::size_t) override { return {0, ENOSYS}; }
  Result<std::size_t> pread_once(int fd, void* data, std::size_t size, std::int64_t offset) override;
  Result<std::size_t> write_once(int, const void*, std::size_t) override { return {0, ENOSYS}; }
  Result<std::size_t> pwrite_once(int fd, const void* data, std::size_t size, std::int64_t offset) override;
  Result<FileStat> fstat_once(int fd) override;
  Result<FileStat> lstat_once(const std::string&) override { return {{}, ENOSYS}; }
  Result<FileStat> stat_once(const std::string&) override { return {{}, ENOSYS}; }
  Status make_blocking_once(int) override { return {}; }
  Status fsync_once(int fd) override { return {fd == kFd ? 0 : EBADF}; }
  Status fchown_once(int, std::uint32_t, std::uint32_t) override { return {ENOSYS}; }
  Status fchmod_once(int, std::uint32_t) override { return {ENOSYS}; }
  Status set_times_once(int, Timestamp, Timestamp) override { return {ENOSYS}; }
  Status set_path_times_once(const std::string&, Timestamp, Timestamp) override { return {ENOSYS}; }
  Status lock_once(int fd, bool) override { return {fd == kFd ? 0 : EBADF}; }
  Result<std::string> realpath_once(const std::string&) override { return {{}, ENOSYS}; }
  Result<TempFile> make_temp_once(const std::string&) override { return {{}, ENOSYS}; }
  Status rename_once(const std::string&, const std::string&) override { return {ENOSYS}; }
  Status unlink_once(const std::string&) override { return {ENOSYS}; }
  Result<std::vector<std::string>> list_directory_once(const std::string&) override { return {{}, ENOSYS}; }
  Result<int> open_at_once(int, const std::string&, OpenMode) override { return {-1, ENOSYS}; }
  Result<FileStat> stat_at_once(int, const std::string&) override { return {{}, ENOSYS}; }
  Status set_times_at_once(int, const std::string&, Timestamp, Timestamp) override { return {ENOSYS}; }
  Result<TempFile> make_temp_at_once(int, const std::string&) override { return {{}, ENOSYS}; }
  Result<int> create_at_once(int, const std::string&) override { return {-1, ENOSYS}; }
  Status rename_at_once(int, const std::string&, const std::string&) override { return {ENOSYS}; }
  Status unlink_at_once(int, const std::string&) override { return {ENOSYS}; }
  Result<std::vector<std::string>> list_directory_at_once(int) override { return {{}, ENOSYS}; }
  // One image in memory: no file is made or renamed beside it.
  Capabilities capabilities_of(const std::string&) override {
    return {.makes_files = false, .rename_over = RenameOver::none};
  }
  Result<std::vector<std::string>> list_attributes_once(int) override { return {{}, ENOTSUP}; }
  Result<std::vector<std::uint8_t>> get_attribute_once(int, const std::string&) override { return {{}, ENOTSUP}; }
  Status set_attribute_once(int, const std::string&, std::span<const std::uint8_t>) override { return {ENOTSUP}; }
  Status remove_attribute_once(int, const std::string&) override { return {ENOTSUP}; }

  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;
  std::map<std::uint64_t, std::string> pages_;
};

}  // namespace kotune
