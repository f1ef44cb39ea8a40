// Disk images made by the real tools (mkfs.fat, mtools, sfdisk, parted) and
// wrapped in the emulators' containers by the headers the tests write, for
// runs on a Ko.exe inside them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {

inline const std::vector<Tool>& disk_tools() {
  static const std::vector<Tool> tools = {{{"mkfs.fat"}, "dosfstools"}, {{"fsck.fat"}, "dosfstools"},
                                          {{"mcopy"}, "mtools"},        {{"mmd"}, "mtools"},
                                          {{"mdel"}, "mtools"},         {{"sfdisk"}, "fdisk"},
                                          {{"parted"}, "parted"}};
  return tools;
}

// Runs a tool to its end; throws with its output when it fails.
inline std::string run_or_throw(const std::vector<std::string>& argv) {
  ToolRun run = run_tool(argv);
  if (run.status != 0) {
    throw std::runtime_error(command_text(argv) + " failed with status " + std::to_string(run.status) + ": " +
                             run.output);
  }
  return run.output;
}

// A sparse file of `size` bytes.
inline void make_sparse(const std::string& path, std::uint64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot make " + path);
  close(fd);
}

inline std::uint64_t size_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return static_cast<std::uint64_t>(st.st_size);
}

// Writes `bytes` at `offset` of the file, which grows as needed.
inline void write_at(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  bool ok = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// `size` bytes of the file from `offset`.
inline std::string read_at(const std::string& path, std::uint64_t offset, std::size_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::string bytes(size, '\0');
  ssize_t n = pread(fd, bytes.data(), size, static_cast<off_t>(offset));
  close(fd);
  if (n != static_cast<ssize_t>(size)) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Copies `size` bytes of `from` (all of it by default) to `offset` of `to`,
// leaving the runs of zeros as holes.
inline void copy_into(const std::string& from, const std::string& to, std::uint64_t offset, std::uint64_t from_offset = 0,
                      std::uint64_t size = UINT64_MAX) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("cannot copy " + from + " to " + to);
  std::vector<char> buffer(1 << 16);
  std::uint64_t done = 0;
  while (done < size) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    ssize_t n = pread(in, buffer.data(), want, static_cast<off_t>(from_offset + done));
    if (n <= 0) break;
    bool zeros = std::all_of(buffer.begin(), buffer.begin() + n, [](char c) { return c == 0; });
    if (!zeros && pwrite(out, buffer.data(), static_cast<std::size_t>(n), static_cast<off_t>(offset + done)) != n) {
      throw std::runtime_error("cannot write " + to);
    }
    done += static_cast<std::uint64_t>(n);
  }
  struct stat st {};
  if (fstat(out, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < offset + done) {
    if (ftruncate(out, static_cast<off_t>(offset + done)) != 0) throw std::runtime_error("cannot extend " + to);
  }
  close(in);
  close(out);
}

inline void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}
inline void put_be(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(size - 1 - i)] = static_cast<char>(value >> (8 * i));
}

// A disk's layout in cylinders of heads x sectors.
struct Chs {
  std::uint32_t heads = 4;
  std::uint32_t sectors = 32;
  std::uint32_t sector_size = 512;

  // How many cylinders `size` bytes fill; 0 for a layout of no sectors.
  std::uint64_t cylinders(std::uint64_t size) const {
    std::uint64_t cylinder = std::uint64_t{heads} * sectors * sector_size;
    return cylinder == 0 ? 0 : size / cylinder;
  }
};

// Anex86's 32-byte header (HDI for a hard disk, FDI for a floppy), padded
// to `header_size`.
inline std::string anex86_header(std::uint64_t data_size, Chs chs, std::uint32_t header_size = 4096) {
  std::string h(header_size, '\0');
  std::uint64_t cylinders = chs.cylinders(data_size);
  put_le(h, 8, header_size, 4);
  put_le(h, 12, data_size, 4);
  put_le(h, 16, chs.sector_size, 4);
  put_le(h, 20, chs.sectors, 4);
  put_le(h, 24, chs.heads, 4);
  put_le(h, 28, cylinders, 4);
  return h;
}

// T98-Next's 512-byte header.
inline std::string nhd_header(std::uint64_t data_size, Chs chs) {
  std::string h(512, '\0');
  h.replace(0, 15, std::string("T98HDDIMAGE.R0\0", 15));
  std::string comment = "made by kotune's tests";
  h.replace(16, comment.size(), comment);
  put_le(h, 0x110, 512, 4);
  put_le(h, 0x114, chs.cylinders(data_size), 4);
  put_le(h, 0x118, chs.heads, 2);
  put_le(h, 0x11A, chs.sectors, 2);
  put_le(h, 0x11C, chs.sector_size, 2);
  return h;
}

// An MBR (or EBR) sector with the entries given: {type, start, count} in sectors.
struct MbrEntry {
  int type;
  std::uint64_t start;
  std::uint64_t count;
};

inline std::string mbr_sector(const std::vector<MbrEntry>& entries) {
  std::string s(512, '\0');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t at = 446 + 16 * i;
    s[at + 4] = static_cast<char>(entries[i].type);
    put_le(s, at + 8, entries[i].start, 4);
    put_le(s, at + 12, entries[i].count, 4);
  }
  s[510] = '\x55';
  s[511] = '\xAA';
  return s;
}

// A FAT volume of `kib` KiB made by mkfs.fat, as bytes.
inline std::string fat_volume(const TempDir& scratch, int fat, std::uint64_t kib, const std::string& label) {
  std::string path = scratch.file("volume-" + label);
  make_sparse(path, kib * 1024);
  run_or_throw({"mkfs.fat", "-F", std::to_string(fat), "-s", "1", "-n", label, path});
  return read_file(path);
}

// The 512-byte footer of a fixed VHD of `data_size` bytes (type 2 by default).
inline std::string vhd_footer(std::uint64_t data_size, std::uint32_t type = 2) {
  std::string f(512, '\0');
  f.replace(0, 8, "conectix");
  put_be(f, 8, 2, 4);             // features: reserved
  put_be(f, 12, 0x00010000, 4);   // version 1.0
  put_be(f, 16, type == 2 ? UINT64_MAX : 512, 8);
  f.replace(28, 4, "ktun");
  put_be(f, 40, data_size, 8);
  put_be(f, 48, data_size, 8);
  put_be(f, 56, (data_size / 512 / 16 / 63) << 16 | 16 << 8 | 63, 4);
  put_be(f, 60, type, 4);
  std::uint32_t sum = 0;
  for (unsigned char c : f) sum += c;
  put_be(f, 64, ~sum, 4);
  return f;
}

// Puts `header` before the contents of `path`, or `footer` behind them.
inline void wrap_file(const std::string& path, const std::string& header, const std::string& footer = "") {
  std::string wrapped = path + ".wrapped";
  make_sparse(wrapped, 0);
  write_at(wrapped, 0, header);
  std::uint64_t size = size_of(path);
  copy_into(path, wrapped, header.size());
  if (!footer.empty()) write_at(wrapped, header.size() + size, footer);
  if (rename(wrapped.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + wrapped);
}

}  // namespace kotune::test
