// What --image names: IMAGE, IMAGE@@OFFSET, either followed by ::DIR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"

namespace kotune {

struct ImageLocation {
  std::string image;                    // the image file on the host
  std::optional<std::uint64_t> offset;  // @@OFFSET: the volume's first byte in the file
  // DIR's names in code page 932, as the volume stores them; none for its root.
  std::vector<std::string> dir;
  std::string dir_text;  // DIR as given, for messages
};

// Reads `text`; DIR's names are separated by '/' or '\' and given in
// `encoding` (UTF-8, converted; code page 932, taken as they are). An empty
// name (a doubled separator) and "." are skipped, ".." goes up. Sets `error`
// and gives none when the text cannot be read.
std::optional<ImageLocation> parse_image_location(std::string_view text, Encoding encoding, std::string& error);

// "4096", "64K", "1M", "2G": bytes, the suffixes binary; none for anything else.
std::optional<std::uint64_t> parse_byte_count(std::string_view text);

// A partition number: digits, 1 to 999.
std::optional<unsigned> parse_partition_number(std::string_view text);

}  // namespace kotune
