/*
 * Turns what goes wrong during a rewrite into entries in the caller's report, and an identity
 * check into a yes or no whose no leaves such an entry behind.
 */
#include "rewrite/write_report.h"

namespace kotune {

void WriteReport::note(const std::string& path, int error, const char* what, const std::string& detail) noexcept {
  try {
    problems.push_back({path, error, what, detail});
  } catch (...) {
  }
}


bool note_if_changed(Sameness sameness, int error, const std::string& path, WriteReport& report) {
  switch (sameness) {
    case Sameness::same:
      return true;
    case Sameness::changed:
      report.note(path, 0, kChangedMeanwhile);
      return false;
    // The check itself gave no answer: its errno is noted, and doubt counts as a no.
    case Sameness::unknown:
      report.note(path, error);
      return false;
  }
  return false;
}

bool still_the_file(FileSystem& fs, const FileIdentity& id, const std::string& path, WriteReport& report) {
  int error = 0;
  Sameness sameness = check_identity(fs, id, error);
  return note_if_changed(sameness, error, path, report);
}

}  // namespace kotune
