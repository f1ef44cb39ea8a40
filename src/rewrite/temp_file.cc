#include "rewrite/temp_file.h"

#include <cerrno>
#include <utility>

namespace kotune {

bool is_temporary_name(const std::string& name) {
  if (name.size() != kTempPattern.size() || !name.starts_with(kTempPrefix)) return false;
  for (std::size_t i = kTempPrefix.size(); i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int PendingTemp::make() {
  const std::string pattern(kTempPattern);
  for (int attempt = 0; attempt < 8; ++attempt) {
    Result<TempFile> made = fs_.make_temp_at(id_.dir.get(), pattern);
    if (!made.ok()) return made.error;
    UniqueFd fd(fs_, made.value.fd);
    bool locked = fs_.lock(fd.get(), true).ok();
    Result<FileStat> mine = fs_.fstat(fd.get());
    fd_ = std::move(fd);
    name_ = std::move(made.value.path);
    if (!mine.ok()) return mine.error;
    status_ = mine.value;
    // No locks here: no other run can take it for a leftover either.
    if (!locked) return 0;
    // Between the making and the lock, a run removing leftovers may have
    // taken it for one and removed its name: then another is made.
    Result<FileStat> named = fs_.stat_at(id_.dir.get(), name_);
    if (named.ok() && named.value.same_file(mine.value)) return 0;
    if (!named.ok() && named.error != ENOENT) return named.error;
    fd_.reset();
    name_.clear();
  }
  return EAGAIN;
}

std::string PendingTemp::path() const { return id_.path_of(name_.empty() ? std::string(kTempPattern) : name_); }

void PendingTemp::discard() noexcept {
  fd_.reset();
  lock_.reset();
  if (name_.empty()) return;
  Status gone{ENOMEM};
  try {
    gone = fs_.unlink_at(id_.dir.get(), name_);
    if (!gone.ok() && gone.error != ENOENT) report_.note(path(), gone.error, "could not be removed");
  } catch (...) {
  }
  name_.clear();
}

}  // namespace kotune
