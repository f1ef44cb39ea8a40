// A failure's cause for the log: what went wrong and the errno's text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/cause_text.h"

namespace kotune::test {
namespace {

TEST(CauseText, JoinsWhatAndTheErrnoEitherAlone) {
  const std::string enoent = std::strerror(ENOENT);
  struct Case {
    const char* what;
    int error;
    std::string line;
  };
  const Case cases[] = {
      {"it is a directory", 0, "it is a directory"},
      {nullptr, ENOENT, enoent},
      {"it cannot be read", ENOENT, "it cannot be read: " + enoent},
      {"", ENOENT, enoent},
      {nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(cause_line(c.what, c.error), c.line);
  }
  EXPECT_EQ(cause_text(ENOENT), enoent);
}

}  // namespace
}  // namespace kotune::test
