// What a run does first with a journal that a killed patch left beside the
// file it is to read: the old bytes go back, under the file's lock, before
// anything else reads the file.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// One line for standard error: the file concerned and what became of it.
struct JournalNote {
  std::string path;
  std::string text;
};

// Looks beside the file that `path` names (a link followed) for its journal.
// A whole one, of this file and not written over since, has its old bytes,
// and the old time and mode, put back, and goes; one cut short (the patch
// never began) or no longer of this file goes without. A journal that is not
// this program's (not a regular file of one link, owned by the file's owner
// or root, writable by its owner alone) is left alone. Without `apply`
// (kotune --check) it is only named. Each thing done is a line in `notes`.
// False when a journal stands there whose bytes cannot be put back: the file
// is then not to be read.
bool recover_journal(FileSystem& fs, const std::string& path, bool apply, std::vector<JournalNote>& notes);

}  // namespace kotune
