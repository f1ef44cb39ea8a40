/*
 * Splits standard error into lines and looks among them for kotune's own message that memory ran
 * out.
 */
#include <cerrno>
#include <string>

#include "base/cause_text.h"
#include "checks.h"
#include "diag/diagnostics.h"

namespace kotune::fuzz {

// The lines are views into err and live no longer than it does. "a\nb" gives a and b with unended
// set; "a\n" gives a alone.
ErrLines lines_of(std::string_view err) {
  ErrLines got;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    if (end == std::string_view::npos) {
      got.lines.push_back(err.substr(at));
      got.unended = true;
      break;
    }
    got.lines.push_back(err.substr(at, end - at));
    at = end + 1;
  }
  return got;
}

bool ran_out_of_memory(std::string_view err) {
  const std::string cause = ": " + cause_text(ENOMEM);
  // Lines of their own: the configuration's words are quoted on standard error too.
  for (std::string_view line : lines_of(err).lines) {
    if (line.starts_with("kotune: ") && line.ends_with(cause)) return true;
  }
  return false;
}

}  // namespace kotune::fuzz
