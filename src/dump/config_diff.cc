#include "dump/config_diff.h"

#include <algorithm>
#include <cstdint>

#include "dump/dump.h"

namespace kotune {

namespace {

constexpr std::size_t kContext = 3;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, take));
    text.remove_prefix(take);
  }
  return lines;
}

struct Step {
  char mark;  // ' ', '-' or '+'
  std::string_view line;
};

// The shortest edit by the longest common subsequence, each change's
// removals before its additions. A reconstruction has at most some 800
// lines (a 3000-byte table of records of 4 bytes and more), so the table
// stays small.
std::vector<Step> edit_script(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::size_t n = a.size(), m = b.size();
  std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
  auto at = [m](std::size_t i, std::size_t j) { return i * (m + 1) + j; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      common[at(i, j)] = a[i] == b[j] ? common[at(i + 1, j + 1)] + 1
                                      : std::max(common[at(i + 1, j)], common[at(i, j + 1)]);
    }
  }
  std::vector<Step> steps;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      steps.push_back({' ', a[i++]});
      ++j;
    } else if (i < n && (j == m || common[at(i + 1, j)] >= common[at(i, j + 1)])) {
      steps.push_back({'-', a[i++]});
    } else {
      steps.push_back({'+', b[j++]});
    }
  }
  return steps;
}

// "3,2" or "3" for one line; an empty range names the line before it.
std::string range(std::size_t first, std::size_t count) {
  if (count == 0) return std::to_string(first == 0 ? 0 : first - 1) + ",0";
  return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after, std::string_view before_label,
                         std::string_view after_label) {
  std::vector<Step> steps = edit_script(lines_of(before), lines_of(after));
  std::string out;
  std::size_t k = 0;
  while (k < steps.size()) {
    while (k < steps.size() && steps[k].mark == ' ') ++k;
    if (k == steps.size()) break;
    // A hunk: from kContext lines before its first change to kContext after
    // its last, changes closer than twice that joined.
    std::size_t start = k >= kContext ? k - kContext : 0;
    std::size_t end = k;
    for (std::size_t same = 0; end < steps.size(); ++end) {
      same = steps[end].mark == ' ' ? same + 1 : 0;
      if (same > 2 * kContext) break;
    }
    // Back to kContext lines behind the last change.
    std::size_t last = end;
    while (last > k && steps[last - 1].mark == ' ') --last;
    end = std::min(steps.size(), last + kContext);
    std::size_t old_line = 1, new_line = 1;
    for (std::size_t s = 0; s < start; ++s) {
      if (steps[s].mark != '+') ++old_line;
      if (steps[s].mark != '-') ++new_line;
    }
    std::size_t old_count = 0, new_count = 0;
    for (std::size_t s = start; s < end; ++s) {
      if (steps[s].mark != '+') ++old_count;
      if (steps[s].mark != '-') ++new_count;
    }
    if (out.empty()) {
      out += "--- " + std::string(before_label) + "\n+++ " + std::string(after_label) + "\n";
    }
    out += "@@ -" + range(old_line, old_count) + " +" + range(new_line, new_count) + " @@\n";
    for (std::size_t s = start; s < end; ++s) {
      out += steps[s].mark;
      out += steps[s].line;
      if (!steps[s].line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
    }
    k = end;
  }
  return out;
}

std::string config_diff(const ConfigBlock& before, const ConfigBlock& after, std::string_view before_label,
                        std::string_view after_label) {
  return unified_diff(reconstruct(before, "Ko.exe").text, reconstruct(after, "Ko.exe").text, before_label,
                      after_label);
}

}  // namespace kotune
