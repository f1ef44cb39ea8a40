/*
 * Parses a VMDK descriptor's text in one pass over its lines for each question asked of it.
 * each_line hands trimmed lines to a callback that returns false to stop, either because it has
 * its answer or because it has set an error. The words cut from a line are views into the caller's
 * text, which must outlive the parse, but the values and file names handed back are copies.
 * vmdk_extents takes an extent line's fields in order with next_word and keeps the disk's order in
 * its result.
 */
#include "disk/vmdk_descriptor.h"

namespace kotune {

namespace {

constexpr std::size_t kMostExtents = 256;
// Bounds an extent's sectors, a FLAT extent's offset and the disk's total. In bytes that is 2^49,
// so callers can multiply by 512 and add two such values within 64 bits.
constexpr std::uint64_t kMostSectors = std::uint64_t{1} << 40;  // 512 TiB

// The '\r' is dropped only at the end, which lets text with CRLF line ends parse like text with
// plain newlines.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls `line` with each line of the text, trimmed; stops at false.
template <class F>
bool each_line(std::string_view text, F line) {
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    if (!line(trim(text.substr(from, end - from)))) return false;
    // Steps over the newline. After a last line without one, this lands past the text's size and
    // ends the loop.
    from = end + 1;
  }
  return true;
}

// The next word of `s`, or the text between double quotes; `s` is left after it.
std::optional<std::string_view> next_word(std::string_view& s, bool quoted) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  if (quoted) {
    if (s.front() != '"') return std::nullopt;
    std::size_t end = s.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    // Spaces inside the quotes are kept: `"a b.vmdk" 0` gives `a b.vmdk` and leaves ` 0`. An empty
    // pair of quotes gives an empty word, not none, so callers check for both.
    std::string_view word = s.substr(1, end - 1);
    s.remove_prefix(end + 1);
    return word;
  }
  std::size_t end = s.find_first_of(" \t");
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  return word;
}

std::optional<std::uint64_t> number(std::optional<std::string_view> word) {
  // Nineteen digits are at most 9999999999999999999, which is below 2^64, so the sum cannot wrap.
  // A missing word passes through as none, which lets next_word's result be given directly.
  if (!word || word->empty() || word->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *word) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool is_access(std::string_view w) { return w == "RW" || w == "RDONLY" || w == "NOACCESS"; }

}  // namespace

// The first line with the key wins. Keys are compared exactly, case included, and lines starting
// with '#' are passed over.
std::optional<std::string> vmdk_descriptor_value(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  each_line(text, [&](std::string_view line) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.starts_with("#") || trim(line.substr(0, eq)) != key) return true;
    std::string_view value = trim(line.substr(eq + 1));
    // Needs two characters, so that a lone quote is not taken for both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    found = std::string(value);
    return false;
  });
  return found;
}

// A parentCID of "ffffffff" stands for no parent. A parentFileNameHint line counts as a parent by
// itself, whatever its value.
bool vmdk_names_parent(std::string_view descriptor) {
  std::optional<std::string> parent = vmdk_descriptor_value(descriptor, "parentCID");
  return (parent && *parent != "ffffffff") || vmdk_descriptor_value(descriptor, "parentFileNameHint");
}

bool vmdk_extents(std::string_view descriptor, std::vector<VmdkExtent>& out, std::string& error) {
  out.clear();
  std::uint64_t total = 0;
  bool ok = each_line(descriptor, [&](std::string_view line) {
    std::string_view rest = line;
    std::optional<std::string_view> access = next_word(rest, false);
    if (!access || !is_access(*access) || line.find('=') != std::string_view::npos) return true;
    std::string where = "its extent line \"" + std::string(line) + "\"";
    // Each next_word call moves `rest` on, so these calls must stay in the line's order: sectors,
    // kind, file, offset.
    std::optional<std::uint64_t> sectors = number(next_word(rest, false));
    std::optional<std::string_view> kind = next_word(rest, false);
    if (!sectors || !kind || *sectors == 0 || *sectors > kMostSectors) {
      error = where + " cannot be read";
      return false;
    }
    if (*access != "RW") {
      error = where + " marks the extent " + std::string(*access) + ", which a write may not go into";
      return false;
    }
    VmdkExtent e;
    e.sectors = *sectors;
    if (*kind == "ZERO") {
      e.kind = VmdkExtentKind::zero;
    } else if (*kind == "FLAT" || *kind == "SPARSE") {
      e.kind = *kind == "FLAT" ? VmdkExtentKind::flat : VmdkExtentKind::sparse;
      std::optional<std::string_view> file = next_word(rest, true);
      if (!file || file->empty()) {
        error = where + " names no file";
        return false;
      }
      // Kept in the descriptor's folder: the journal of a patch lies there.
      if (file->find_first_of("/\\") != std::string_view::npos || *file == "." || *file == "..") {
        error = where + " names a file outside the descriptor's folder, which is not read";
        return false;
      }
      e.file = std::string(*file);
      if (e.kind == VmdkExtentKind::flat) {
        std::optional<std::string_view> offset = next_word(rest, false);
        // A FLAT line may leave its offset out, which means 0; one that is there but is not a
        // number is an error.
        std::optional<std::uint64_t> at = offset ? number(offset) : std::optional<std::uint64_t>(0);
        if (!at || *at > kMostSectors) {
          error = where + " gives an offset that cannot be read";
          return false;
        }
        e.offset = *at;
      }
    } else {
      error = where + " is of the kind " + std::string(*kind) + ", which is not read here";
      return false;
    }
    // Checked before adding. Both terms are at most 2^40, so their sum cannot wrap.
    if (out.size() == kMostExtents || total + e.sectors > kMostSectors) {
      error = "its descriptor names more extents, or more sectors, than a disk has";
      return false;
    }
    total += e.sectors;
    out.push_back(std::move(e));
    return true;
  });
  // A failed line has already set its own message, which must not be replaced by this one.
  if (ok && out.empty()) {
    error = "its descriptor names no extent";
    ok = false;
  }
  return ok;
}

}  // namespace kotune
