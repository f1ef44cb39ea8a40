// The manual pages' sections come in the order man-pages(7) gives them, so
// that a reader finds EXIT STATUS, ENVIRONMENT and EXAMPLES where other pages
// have them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kotune::test {
namespace {

// man-pages(7)'s order, DIAGNOSTICS (the messages) beside ERRORS.
const std::vector<std::string> kOrder = {
    "NAME",  "SYNOPSIS", "CONFIGURATION", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "RETURN VALUE",
    "ERRORS", "DIAGNOSTICS", "ENVIRONMENT", "FILES", "ATTRIBUTES", "VERSIONS", "STANDARDS", "HISTORY",
    "NOTES", "CAVEATS", "BUGS", "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO",
};

// The .SH headings of a page, quotes dropped.
std::vector<std::string> headings(const std::string& page) {
  std::vector<std::string> found;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(".SH ")) continue;
    std::string heading = line.substr(4);
    if (heading.size() >= 2 && heading.front() == '"' && heading.back() == '"') heading = heading.substr(1, heading.size() - 2);
    found.push_back(heading);
  }
  return found;
}

TEST(ManPage, SectionsComeInTheUsualOrder) {
  const std::vector<std::string> required = {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                             "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"};
  for (std::string page : {"kotune", "kodump"}) {
    SCOPED_TRACE(page);
    std::vector<std::string> found = headings(read_file(std::string(KOTUNE_SOURCE_DIR) + "/man/" + page + ".1"));
    for (const std::string& heading : required) {
      EXPECT_NE(std::find(found.begin(), found.end(), heading), found.end()) << "no " << heading;
    }
    // Each in its place, also one added later.
    std::size_t last = 0;
    for (const std::string& heading : found) {
      std::size_t at = 0;
      while (at < kOrder.size() && kOrder[at] != heading) ++at;
      EXPECT_LT(at, kOrder.size()) << heading << " is no heading of man-pages(7)";
      EXPECT_GE(at, last) << heading << " comes too late";
      last = at;
    }
  }
}

}  // namespace
}  // namespace kotune::test
