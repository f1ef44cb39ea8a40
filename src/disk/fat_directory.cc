#include "disk/fat_directory.h"

#include <optional>

#include "base/byte_order.h"
#include "base/cp932.h"

namespace kotune {

namespace {

namespace dir_entry = msdos_dir_entry;
namespace slot = msdos_dir_slot;

// The most parts a long name has: 255 characters.
constexpr std::size_t kLongNameParts = 20;
constexpr std::size_t kPartChars = slot::kChars;

std::string short_name(const std::uint8_t* e) {
  std::string_view name = field_text(e, dir_entry::kName);
  std::string base(name.substr(0, 8));
  std::string ext(name.substr(8));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  // A first byte 0xE5 stands for a deleted entry, so a name that begins with it keeps 0x05.
  if (!base.empty() && static_cast<std::uint8_t>(base[0]) == dir_entry::kStandsForE5) {
    base[0] = static_cast<char>(dir_entry::kDeleted);
  }
  return ext.empty() ? base : base + "." + ext;
}

std::uint8_t short_name_checksum(const std::uint8_t* e) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < dir_entry::kName.size; ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[dir_entry::kName.at + i]);
  }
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
    auto id = static_cast<unsigned>(get_field(e, slot::kId));
    auto checksum = static_cast<std::uint8_t>(get_field(e, slot::kAliasChecksum));
    unsigned order = id & slot::kIdMask;
    if (id & slot::kLastSlot) {
      if (order == 0 || order > kLongNameParts) return reset();
      chars_.assign(order * kPartChars, 0xFFFF);
      checksum_ = checksum;
    } else if (next_ == 0 || order != next_ || checksum != checksum_) {
      return reset();
    }
    for (std::size_t i = 0; i < kPartChars; ++i) {
      chars_[(order - 1) * kPartChars + i] = static_cast<char16_t>(le16(e + slot::char_at(i)));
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
  for (std::size_t at = 0; at + dir_entry::kBytes <= bytes.size(); at += dir_entry::kBytes) {
    const std::uint8_t* e = bytes.data() + at;
    if (e[dir_entry::kName.at] == dir_entry::kEndOfDirectory) break;
    if (e[dir_entry::kName.at] == dir_entry::kDeleted) {
      long_name.reset();
      continue;
    }
    auto attributes = static_cast<std::uint8_t>(get_field(e, dir_entry::kAttr));
    if (attributes == dir_entry::kAttrLongName) {
      long_name.add(e);
      continue;
    }
    if (attributes & dir_entry::kAttrVolume) {
      long_name.reset();
      continue;
    }
    FatEntry entry;
    entry.short_name = short_name(e);
    entry.long_name = long_name.take(e);
    if (!nameable(entry.long_name)) entry.long_name.clear();
    if (!unnameable && !nameable(entry.short_name)) continue;
    entry.attributes = attributes;
    entry.first_cluster = static_cast<std::uint32_t>(get_field(e, dir_entry::kStart) |
                                                     (fat32 ? get_field(e, dir_entry::kStarthi) << 16 : 0));
    entry.size = static_cast<std::uint32_t>(get_field(e, dir_entry::kSize));
    entry.position = position_of(at);
    entry.write_time = static_cast<std::uint16_t>(get_field(e, dir_entry::kTime));
    entry.write_date = static_cast<std::uint16_t>(get_field(e, dir_entry::kDate));
    entry.access_date = static_cast<std::uint16_t>(get_field(e, dir_entry::kAdate));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace kotune
