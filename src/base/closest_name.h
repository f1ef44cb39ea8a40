// The known name a mistyped one was most likely meant to be: "--chek" for
// --check, "EDITER" for EDITOR.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.h"

namespace kotune {

// Edits (a byte put in, left out, changed, or two neighbours swapped) that
// turn `a` into `b`, ASCII letters compared regardless of case.
inline std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back for the swap.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t changed = same_letter(a[i - 1], b[j - 1]) ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      if (i > 1 && j > 1 && same_letter(a[i - 1], b[j - 2]) && same_letter(a[i - 2], b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

// The most edits that make a slip of a text of `size` bytes: one for every
// three bytes, at least one.
constexpr std::size_t slip_edits(std::size_t size) { return std::max<std::size_t>(1, size / 3); }

// The longest text that can be a slip of a name of `longest` bytes or fewer:
// an edit changes the length by one byte at most.
constexpr std::size_t longest_slip(std::size_t longest) {
  std::size_t size = longest;
  while (size + 1 - longest <= slip_edits(size + 1)) ++size;
  return size;
}

// The one name of `names` (each given by `name_of`) closest to `typed`,
// when it is close enough to be a slip (slip_edits) and no other is as close.
template <typename Names, typename NameOf>
std::optional<std::string_view> closest_name(std::string_view typed, const Names& names, NameOf name_of) {
  std::size_t limit = slip_edits(typed.size());
  std::optional<std::string_view> best;
  std::size_t best_distance = limit + 1;
  bool tied = false;
  for (const auto& entry : names) {
    std::string_view name = name_of(entry);
    // The lengths' difference is edits too, and a long text is compared with
    // every name (a line of 511 letters that names no setting).
    std::size_t apart = typed.size() > name.size() ? typed.size() - name.size() : name.size() - typed.size();
    if (apart > best_distance) continue;
    std::size_t distance = edit_distance(typed, name);
    if (distance < best_distance) {
      best = name;
      best_distance = distance;
      tied = false;
    } else if (distance == best_distance && best && *best != name) {
      tied = true;
    }
  }
  if (tied || !best) return std::nullopt;
  return best;
}

}  // namespace kotune
