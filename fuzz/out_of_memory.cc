#include <cerrno>
#include <string>

#include "base/cause_text.h"
#include "checks.h"
#include "diag/diagnostics.h"

namespace kotune::fuzz {

bool ran_out_of_memory(std::string_view err) {
  const std::string cause = ": " + cause_text(ENOMEM);
  // Lines of their own: the configuration's words are quoted on standard error too.
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    std::string_view line = err.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.starts_with("kotune: ") && line.ends_with(cause)) return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace kotune::fuzz
