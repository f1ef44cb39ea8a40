// The temporary file a replacement is written to: its name, its making and
// its removal on every way out, and the copy written into it.
#pragma once

#include <string>
#include <string_view>

#include "files/file_identity.h"
#include "rewrite/write_report.h"
#include "platform/file_system.h"

namespace kotune {

// A short name of its own: one made from the target's could pass the name length limit.
inline constexpr std::string_view kTempPrefix = ".kotune-";
inline constexpr std::string_view kTempPattern = ".kotune-XXXXXXXXXXXXXXXX";

// Whether a file name is of the form of the temporary files that
// replace_file makes: ".kotune-" and 16 lowercase hexadecimal digits.
bool is_temporary_name(const std::string& name);

// The temporary file from its making to its rename; on every other way out
// (an exception's too) it is removed, or named when it cannot be.
class PendingTemp {
 public:
  PendingTemp(FileSystem& fs, const FileIdentity& id, WriteReport& report) : fs_(fs), id_(id), report_(report) {}
  ~PendingTemp() { discard(); }
  PendingTemp(const PendingTemp&) = delete;
  PendingTemp& operator=(const PendingTemp&) = delete;

  // Makes it in the directory held, holding its lock so that no other run
  // takes it for a killed run's; the errno when it cannot be made.
  int make();

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  std::string path() const;
  // Its status once made.
  const FileStat& status() const { return status_; }

  // Closes it, to learn of a write that failed late, while a second
  // descriptor keeps the lock until the rename is done.
  Status close_keeping_lock() {
    Result<int> copy = fs_.duplicate(fd_.get());
    if (!copy.ok()) return {copy.error};
    lock_ = UniqueFd(fs_, copy.value);
    return fs_.close(fd_.release());
  }

  // After the rename the name is the target's: nothing to remove.
  void renamed() noexcept {
    name_.clear();
    lock_.reset();
  }

  void discard() noexcept;

 private:
  FileSystem& fs_;
  const FileIdentity& id_;
  WriteReport& report_;
  UniqueFd fd_;
  UniqueFd lock_;
  std::string name_;
  FileStat status_;
};

}  // namespace kotune
