// A failure's cause as the log shows it.
#pragma once

#include <cstring>
#include <string>

namespace kotune {

// The system's text for an errno value.
inline std::string cause_text(int error) { return std::strerror(error); }

// "WHAT: the errno's text", or either alone when the other is missing (a null
// `what`, or 0 for `error`).
inline std::string cause_line(const char* what, int error) {
  std::string text = what != nullptr ? what : "";
  if (error != 0) {
    if (!text.empty()) text += ": ";
    text += std::strerror(error);
  }
  return text;
}

}  // namespace kotune
