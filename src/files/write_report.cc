/*
 * Appends problems in call order and swallows any exception, which would otherwise end the program
 * at noexcept.
 */
#include "files/write_report.h"

namespace kotune {

void WriteReport::note(const std::string& path, int error, const char* what, const std::string& detail) noexcept {
  try {
    problems.push_back({path, error, what, detail});
  } catch (...) {
  }
}

}  // namespace kotune
