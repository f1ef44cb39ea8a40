// Where a file stands in a volume, and what folders a folder holds: for the
// messages of a Ko.exe not found, for --list and for the completion. A
// volume's directories may loop, so every walk is bounded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// A path in the volume as DIR of --image spells it: "DOS/KO", "" for the root.
std::string shown_folder(std::string path);

struct FoundFile {
  std::string folder;  // as shown_folder gives it
  std::string name;    // the entry's name, as the volume lists it first (its 8.3 name)
};

// Every file named `name` (ASCII case ignored) in the volume, its root's
// first, then folder by folder in the order the directories list them.
std::vector<FoundFile> find_files_named(FileSystem& fs, std::string_view name);

// The folders in `dir`, each by the name its directory lists first (the 8.3
// name), in the directory's order.
std::vector<std::string> subfolders(FileSystem& fs, const std::string& dir);

}  // namespace kotune
