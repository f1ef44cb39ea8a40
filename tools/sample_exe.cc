/*
 * Builds the sample in memory from a fixed-seed generator, so equal sizes give equal bytes, and
 * writes byte vectors to disk.
 */
#include "sample_exe.h"

#include <cstdio>
#include <cstring>

namespace kotune {

SampleExe make_sample_exe(std::size_t size) {
  static const char kSignature[] = "KOTUNE.EXE version 0.20";
  SampleExe sample;
  sample.bytes.resize(size);
  std::uint32_t state = 0x2545F491u;
  for (std::uint8_t& byte : sample.bytes) {
    state = state * 1103515245u + 12345u;
    // Lower-case filler never completes the upper-case signature.
    byte = static_cast<std::uint8_t>('a' + (state >> 16) % 26);
  }
  sample.bytes[0] = 'M';
  sample.bytes[1] = 'Z';
  // For size 8192 the signature starts at 4352; its 23 characters and a zero byte take 24, so the
  // block starts at 4376.
  std::size_t at = size / 2 + kSampleSignatureAt;
  std::memcpy(sample.bytes.data() + at, kSignature, sizeof kSignature - 1);
  sample.bytes[at + 23] = 0x00;
  sample.block_offset = at + 24;
  return sample;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; it also reports
  // buffered data that failed to reach the file.
  return std::fclose(f) == 0 && ok;
}

}  // namespace kotune
