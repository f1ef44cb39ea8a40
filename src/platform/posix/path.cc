/*
 * Only '/' counts here; backslashes and drive letters are ordinary characters.
 */
#include "platform/path.h"

namespace kotune {

bool is_path_separator(char c) { return c == '/'; }

bool is_absolute_path(const std::string& name) { return !name.empty() && name[0] == '/'; }

}  // namespace kotune
