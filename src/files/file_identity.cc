#include "files/file_identity.h"

#include <cerrno>

#include "platform/path.h"

namespace kotune {

namespace {

// The errno that stands for a `before_look` that returned false.
constexpr int kLookRefused = -1;

// Opens the directory `dir` and finds in it the entry `name`, once `before_look` is done.
Result<FileStat> open_entry(FileSystem& fs, const std::string& dir, const std::string& name, UniqueFd& held,
                            const std::function<bool(FileIdentity&)>& before_look, FileIdentity& id) {
  Result<int> opened = fs.open(dir, OpenMode::directory);
  if (!opened.ok()) return {{}, opened.error};
  held = UniqueFd(fs, opened.value);
  if (before_look && !before_look(id)) return {{}, kLookRefused};
  return fs.stat_at(held.get(), name);
}

Sameness differs(int call_error, int& error) {
  if (call_error == kLookRefused) {
    error = 0;
    return Sameness::unknown;
  }
  if (call_error == ENOENT || call_error == ENOTDIR) return Sameness::changed;
  error = call_error;
  return Sameness::unknown;
}

// Whether the name given is still the same link, and still leads to the file.
Sameness same_link(FileSystem& fs, const FileIdentity& id, int& error) {
  Result<FileStat> link = fs.lstat(id.link_path);
  if (!link.ok()) return differs(link.error, error);
  // An unchanged link is not enough: a directory on the way to its target may have been replaced,
  // so the link is also followed and the file at its end compared.
  if (!unchanged(link.value, id.link)) return Sameness::changed;
  Result<FileStat> target = fs.stat(id.link_path);
  if (!target.ok()) return differs(target.error, error);
  return target.value.same_file(id.status) ? Sameness::same : Sameness::changed;
}

}  // namespace

std::string FileIdentity::path_of(const std::string& entry) const { return join_path(dir_path, entry); }

bool unchanged(const FileStat& now, const FileStat& then) {
  // A rewrite that keeps the size shows only in the two times, so both are compared.
  return now.same_file(then) && now.regular == then.regular && now.link == then.link && now.size == then.size &&
         now.modified == then.modified && now.changed == then.changed;
}

Sameness take_identity(FileSystem& fs, const std::string& path, const FileStat& status, FileIdentity& id,
                       int& error) {
  return take_identity(fs, path, status, id, error, {});
}

Sameness take_identity(FileSystem& fs, const std::string& path, const FileStat& status, FileIdentity& id, int& error,
                       const std::function<bool(FileIdentity&)>& before_look) {
  error = 0;
  id = FileIdentity{};
  id.status = status;
  split_path(path, id.dir_path, id.name);
  Result<FileStat> entry = open_entry(fs, id.dir_path, id.name, id.dir, before_look, id);
  if (!entry.ok()) return differs(entry.error, error);
  if (entry.value.link) {
    // The file is where the link leads; the link is kept to be checked too.
    id.link_path = path;
    id.link = entry.value;
    Result<std::string> real = fs.realpath(path);
    if (!real.ok()) return differs(real.error, error);
    split_path(real.value, id.dir_path, id.name);
    entry = open_entry(fs, id.dir_path, id.name, id.dir, before_look, id);
    if (!entry.ok()) return differs(entry.error, error);
  }
  if (!unchanged(entry.value, status)) return Sameness::changed;
  if (id.link_path.empty()) return Sameness::same;
  // The link, looked at again: it still led to the file when that was found.
  return same_link(fs, id, error);
}

Sameness check_identity(FileSystem& fs, const FileIdentity& id, int& error) {
  error = 0;
  Result<FileStat> named = fs.stat_at(id.dir.get(), id.name);
  if (!named.ok()) return differs(named.error, error);
  // The entry's status stands for an open file's here, so both checks share one comparison and one
  // test of the link.
  return check_open_identity(fs, id, named.value, error);
}

Sameness check_open_identity(FileSystem& fs, const FileIdentity& id, const FileStat& now, int& error) {
  error = 0;
  if (!unchanged(now, id.status)) return Sameness::changed;
  if (id.link_path.empty()) return Sameness::same;
  return same_link(fs, id, error);
}

}  // namespace kotune
