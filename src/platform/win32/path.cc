/*
 * Judges names by Windows rules, where either slash separates and a drive letter may lead.
 */
#include "platform/path.h"

#include "base/ascii.h"

namespace kotune {

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

bool is_absolute_path(const std::string& name) {
  if (name.empty()) return false;
  if (is_path_separator(name[0])) return true;
  // Folded, so that one range covers C: and c:.
  unsigned char drive = fold_lower(static_cast<unsigned char>(name[0]));
  return name.size() >= 2 && name[1] == ':' && drive >= 'a' && drive <= 'z';
}

}  // namespace kotune
