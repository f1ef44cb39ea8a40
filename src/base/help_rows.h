// The list of arguments in a program's --help: a row for each, its spelling
// on the left, padded to the widest one, and one line on what it does.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kotune {

struct HelpRow {
  std::string left;        // "--image=IMAGE[::DIR]", "-h, -?", "+FILE"
  std::string_view right;  // what it does
};

// The rows, each behind two spaces and with at least two between its sides.
inline std::string help_rows(const std::vector<HelpRow>& rows) {
  std::size_t width = 0;
  for (const HelpRow& row : rows) width = std::max(width, row.left.size());
  std::string text;
  for (const HelpRow& row : rows) {
    text += "  " + row.left + std::string(width + 2 - row.left.size(), ' ');
    text += row.right;
    text += '\n';
  }
  return text;
}

}  // namespace kotune
