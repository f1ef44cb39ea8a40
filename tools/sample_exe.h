// Synthetic Ko.exe files: filler bytes with the signature in the second half,
// followed by a stand-in for an older configuration block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kotune {

struct SampleExe {
  std::vector<std::uint8_t> bytes;
  std::size_t block_offset = 0;  // where the block starts in the file
};

// A file of `size` bytes (at least 2 * (kSampleSignatureAt + 3260)) whose
// signature stands `kSampleSignatureAt` bytes into the second half.
SampleExe make_sample_exe(std::size_t size = 8192);

inline constexpr std::size_t kSampleSignatureAt = 256;

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kotune
