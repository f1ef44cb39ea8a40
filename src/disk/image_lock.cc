/*
 * Asks the host for a record lock held on an open image and, if there is one, refuses with a
 * message that describes the lock and its holder.
 */
#include "disk/image_lock.h"

namespace kotune {

namespace {

// A length of 0 means a lock without an end; otherwise the last byte is start + length - 1, so
// start 100 and length 10 read as bytes 100 to 109.
std::string lock_text(const RecordLock& lock) {
  std::string text = lock.write ? "a write lock" : "a shared (read) lock";
  text += lock.length == 0 ? " from byte " + std::to_string(lock.start) + " to the end"
                           : " on bytes " + std::to_string(lock.start) + " to " +
                                 std::to_string(lock.start + lock.length - 1);
  text += lock.pid != 0 ? ", process " + std::to_string(lock.pid) : ", an open file description's (OFD) lock";
  return text;
}

}  // namespace

bool image_unlocked(FileSystem& host, int fd, const std::string& name, std::vector<std::string>& errors) {
  Result<RecordLock> lock = host.record_lock(fd);
  // ENOSYS, ENOLCK: no such locks here, and so none to respect.
  if (!lock.ok() || !lock.value.held) return true;
  errors.push_back(name + ": another program has it open, as an emulator or a virtual machine has its disk (" +
                   lock_text(lock.value) + "): close that program first; nothing was written");
  return false;
}

}  // namespace kotune
