// A file's extended attributes and ACL as the tests look at them: through
// the system calls, and through getfacl as a user would.
#pragma once

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/host_tools.h"
#include "support/test_support.h"

namespace kotune::test {

// Every attribute the caller may see, one "name=hex" line each in name order;
// "none kept: CAUSE" where the file system keeps none.
inline std::string attributes_of(const std::string& path) {
  ssize_t size = listxattr(path.c_str(), nullptr, 0);
  if (size < 0) return std::string("none kept: ") + std::strerror(errno);
  std::vector<char> names(static_cast<std::size_t>(size));
  size = listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) return std::string("cannot list: ") + std::strerror(errno);
  std::vector<std::string> lines;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    std::string value(4096, '\0');
    ssize_t got = getxattr(path.c_str(), name, value.data(), value.size());
    std::string line = name;
    line += '=';
    if (got < 0) {
      line += std::strerror(errno);
    } else {
      char hex[3];
      for (ssize_t i = 0; i < got; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(value[static_cast<std::size_t>(i)]));
        line += hex;
      }
    }
    lines.push_back(line + "\n");
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

inline bool set_attribute(const std::string& path, const std::string& name, const std::string& value) {
  return setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// What a program of the acl or attr packages prints, with its status when not 0.
inline std::string tool_output(const std::vector<std::string>& argv) {
  ToolRun run = run_tool(argv);
  if (run.status == -1) return argv[0] + " cannot be run";
  return run.status == 0 ? run.output : run.output + "[status " + std::to_string(run.status) + "]\n";
}

// The ACL as getfacl shows it, numeric ids, the file's name left out.
inline std::string acl_of(const std::string& path) {
  return tool_output({"getfacl", "--omit-header", "--numeric", "--absolute-names", path});
}

// Runs a tool that sets something (setfacl, setfattr, setcap); false when it fails.
inline bool run_setter(const std::vector<std::string>& argv) { return run_tool(argv).status == 0; }

// Why the directory's file system cannot hold what the tests set (user and
// trusted attributes, an ACL), or "" when it can.
inline std::string attributes_unavailable(const std::string& dir) {
  if (std::string missing = missing_tools({{{"setfacl"}, "acl"}, {{"getfacl"}, "acl"}, {{"setfattr"}, "attr"}});
      !missing.empty()) {
    return missing;
  }
  std::string probe = dir + "/probe";
  write_file(probe, "");
  std::string why;
  if (!set_attribute(probe, "user.probe", "1")) {
    why = "no user.* attributes in " + dir + ": " + std::strerror(errno);
  } else if (!run_setter({"setfacl", "-m", "u:1234:r", probe})) {
    why = "no ACLs in " + dir;
  }
  std::remove(probe.c_str());
  return why;
}

}  // namespace kotune::test
