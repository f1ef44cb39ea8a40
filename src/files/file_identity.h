// The file a run works on, taken once when it is opened, so that every later
// step acts on that file alone and tells when another program has changed
// it, renamed another over it or put another file or a link in its place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

struct FileIdentity {
  // The directory that holds the file itself (where a symbolic link led),
  // held open, and its path, for messages.
  UniqueFd dir;
  std::string dir_path;
  std::string name;  // the file's entry there
  FileStat status;   // the file's, when it was taken
  std::vector<std::string> dir_entries;  // the directory's, when it could be listed
  // When the name given was a symbolic link: that name and the link's status.
  std::string link_path;
  FileStat link;

  // The path of an entry of the directory, for messages.
  std::string path_of(const std::string& entry) const;
};

enum class Sameness {
  same,     // the name leads to the file taken, unchanged
  changed,  // it does not, or the file has changed
  unknown,  // a call failed: its errno is given
};

// Takes the identity of the file open as `fd`, of status `status`, that
// `path` led to; changed when the name no longer leads to it.
Sameness take_identity(FileSystem& fs, const std::string& path, const FileStat& status, FileIdentity& id,
                       int& error);

// As take_identity, with `before_look` called on the directory held (of the
// file itself, where a link leads) before the name is looked at in it: what
// it waits for then is seen by that one look. When it returns false the
// identity is unknown, with error 0.
Sameness take_identity(FileSystem& fs, const std::string& path, const FileStat& status, FileIdentity& id, int& error,
                       const std::function<bool(FileIdentity&)>& before_look);

// Whether the name in the directory held still is the file taken, of the
// same size and times (so also the file as any descriptor of it sees it),
// and a link named still the same link.
Sameness check_identity(FileSystem& fs, const FileIdentity& id, int& error);

// The same for the file open whose status is `now`: whether it is the file
// taken, unchanged, and a link named still the same link, leading to it.
Sameness check_open_identity(FileSystem& fs, const FileIdentity& id, const FileStat& now, int& error);

// Whether `now` is `then` with nothing written, renamed or changed since.
bool unchanged(const FileStat& now, const FileStat& then);

}  // namespace kotune
