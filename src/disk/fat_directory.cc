#include "disk/fat_directory.h"

#include <optional>

#include "base/ascii.h"
#include "base/byte_order.h"
#include "base/cp932.h"

namespace kotune {

namespace {

constexpr std::uint8_t kLongNamePart = 0x0F;
constexpr std::uint8_t kDeleted = 0xE5;
// A first byte 0xE5 stands for a deleted entry, so a name that begins with it keeps 0x05.
constexpr std::uint8_t kStandsForE5 = 0x05;
constexpr std::size_t kLongNameParts = 20;
constexpr std::size_t kPartChars = 13;
// Where a part keeps its 13 UTF-16 characters.
constexpr std::size_t kPartCharAt[kPartChars] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

std::string short_name(const std::uint8_t* e) {
  std::string base(reinterpret_cast<const char*>(e), 8);
  std::string ext(reinterpret_cast<const char*>(e + 8), 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (!base.empty() && static_cast<std::uint8_t>(base[0]) == kStandsForE5) base[0] = static_cast<char>(kDeleted);
  return ext.empty() ? base : base + "." + ext;
}

std::uint8_t short_name_checksum(const std::uint8_t* e) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// Whether a path can name the entry: a damaged directory may hold anything.
bool nameable(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The long name being put together from its parts, which come last part first.
class LongName {
 public:
  void reset() { next_ = 0; }

  void add(const std::uint8_t* e) {
    unsigned order = e[0] & 0x3F;
    if (e[0] & 0x40) {
      if (order == 0 || order > kLongNameParts) return reset();
      chars_.assign(order * kPartChars, 0xFFFF);
      checksum_ = e[13];
    } else if (next_ == 0 || order != next_ || e[13] != checksum_) {
      return reset();
    }
    for (std::size_t i = 0; i < kPartChars; ++i) {
      chars_[(order - 1) * kPartChars + i] = static_cast<char16_t>(le16(e + kPartCharAt[i]));
    }
    next_ = order == 1 ? kDone : order - 1;
  }

  // The name for the short entry `e`, when the parts before it belong to it.
  std::string take(const std::uint8_t* e) {
    bool mine = next_ == kDone && short_name_checksum(e) == checksum_;
    reset();
    if (!mine) return {};
    std::string name;
    for (char16_t c : chars_) {
      if (c == 0) break;
      // Beyond the Basic Multilingual Plane nothing has a code in code page 932.
      if (c >= 0xD800 && c <= 0xDFFF) return {};
      std::optional<Cp932Char> code = encode_cp932(c);
      if (!code) return {};
      name += code->view();
    }
    return name;
  }

 private:
  static constexpr unsigned kDone = 0xFF;
  std::vector<char16_t> chars_;
  std::uint8_t checksum_ = 0;
  unsigned next_ = 0;  // the part that comes next, 0 for none
};

}  // namespace

std::vector<FatEntry> read_directory(std::span<const std::uint8_t> bytes,
                                     const std::function<std::uint64_t(std::size_t)>& position_of, bool fat32,
                                     bool unnameable) {
  std::vector<FatEntry> entries;
  LongName long_name;
  for (std::size_t at = 0; at + kEntryBytes <= bytes.size(); at += kEntryBytes) {
    const std::uint8_t* e = bytes.data() + at;
    if (e[0] == 0) break;
    if (e[0] == kDeleted) {
      long_name.reset();
      continue;
    }
    std::uint8_t attributes = e[11];
    if (attributes == kLongNamePart) {
      long_name.add(e);
      continue;
    }
    if (attributes & kVolumeLabel) {
      long_name.reset();
      continue;
    }
    FatEntry entry;
    entry.short_name = short_name(e);
    entry.long_name = long_name.take(e);
    if (!nameable(entry.long_name)) entry.long_name.clear();
    if (!unnameable && !nameable(entry.short_name)) continue;
    entry.attributes = attributes;
    entry.first_cluster = le16(e + 26) | (fat32 ? std::uint32_t{le16(e + 20)} << 16 : 0);
    entry.size = le32(e + 28);
    entry.position = position_of(at);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool same_dos_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto c = static_cast<unsigned char>(a[i]);
    if (opens_cp932_pair(c) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (!same_letter(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace kotune
