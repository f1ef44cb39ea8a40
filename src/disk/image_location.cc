/*
 * Parses the text that says where a volume lies: an image name, then optionally "@@" with a byte
 * offset and "::" with a directory. "disk.img@@64K::DIR/SUB" gives the image "disk.img", offset
 * 65536 and the names "DIR" and "SUB". The directory is cut off first, then the offset, and what
 * remains is the image. Directory names come out in code page 932, converted one by one if the
 * text is UTF-8.
 */
#include "disk/image_location.h"

#include "base/cp932.h"

namespace kotune {

namespace {

constexpr std::string_view kDirMark = "::";
constexpr std::string_view kOffsetMark = "@@";

// Splits at '/' and '\' outside two-byte characters: in code page 932 a
// second byte may be 0x5C.
std::vector<std::string> split_names(std::string_view text, bool cp932) {
  std::vector<std::string> names(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '/' || c == '\\') {
      names.emplace_back();
      continue;
    }
    names.back() += c;
    // The second byte is taken along unexamined, so a 0x5C there does not split the name.
    if (cp932 && opens_cp932_pair(static_cast<unsigned char>(c)) && i + 1 < text.size()) names.back() += text[++i];
  }
  return names;
}

}  // namespace

std::optional<std::uint64_t> parse_byte_count(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tests before multiplying that value * 10 + digit still fits in 64 bits.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  int shift = 0;
  // Just one character may follow the digits: "64K" is 65536, "64KB" is refused.
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return std::nullopt;
    }
  } else if (i != text.size()) {
    return std::nullopt;
  }
  if (shift != 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

std::optional<unsigned> parse_partition_number(std::string_view text) {
  // Three digits at most keep n within 999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

std::optional<ImageLocation> parse_image_location(std::string_view text, Encoding encoding, std::string& error) {
  ImageLocation location;
  std::string_view image = text;
  // DIR holds no ':' (no FAT name does), so the last "::" ends the image's name.
  if (std::size_t mark = text.rfind(kDirMark); mark != std::string_view::npos) {
    image = text.substr(0, mark);
    location.dir_text = std::string(text.substr(mark + kDirMark.size()));
  }
  // Searched for only before the "::", so an "@@" in the directory stays part of its name.
  if (std::size_t mark = image.rfind(kOffsetMark); mark != std::string_view::npos) {
    std::string_view offset = image.substr(mark + kOffsetMark.size());
    location.offset = parse_byte_count(offset);
    if (!location.offset) {
      // Appended, not "'" + ...: GCC 12 warns of an overlap there (bug 105651).
      error.assign(1, '\'');
      error += offset;
      error += "' after @@ is no byte offset (digits, with K, M or G for binary multiples)";
      return std::nullopt;
    }
    image = image.substr(0, mark);
  }
  // Tested once both marks are cut off, so "::DIR" and "@@64K" are refused too.
  if (image.empty()) {
    error = "no image file named before '" + std::string(text) + "'";
    return std::nullopt;
  }
  location.image = std::string(image);

  // UTF-8 text is split before it is converted, because a converted character may hold 0x5C as its
  // second byte, while in UTF-8 that byte is always a real backslash.
  for (std::string& name : split_names(location.dir_text, encoding == Encoding::cp932)) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Resolved on the names alone: "A/../B" leaves "B", and ".." at the root changes nothing.
      if (!location.dir.empty()) location.dir.pop_back();
      continue;
    }
    if (encoding == Encoding::utf8) {
      std::string converted;
      Utf8ToCp932 result = utf8_to_cp932(name, converted);
      if (result.stop != Utf8Stop::done) {
        error = "the directory name '" + name + "' " +
                (result.stop == Utf8Stop::unconvertible ? "holds a character that code page 932 has no code for"
                                                        : "is not UTF-8");
        return std::nullopt;
      }
      name = std::move(converted);
    }
    location.dir.push_back(std::move(name));
  }
  return location;
}

}  // namespace kotune
