// The journal of a patch in place: before the first byte changes, the old
// bytes of every range it changes, and the old time, go to a journal file
// beside the host file that holds them, flushed; the patch is whole once
// that journal is removed. A kill in between leaves the journal, and the next
// run puts the old bytes back (see journal_recovery.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "files/file_identity.h"
#include "platform/file_system.h"
#include "rewrite/journal_format.h"
#include "rewrite/write_report.h"

namespace kotune {

// Where a patch's journal goes and what it keeps: the host file that holds
// the patched bytes (Ko.exe itself, or the disk image it lies in).
struct JournalSite {
  FileSystem* host = nullptr;  // none: the patch goes without a journal, silently
  int dir = -1;                // the host file's directory, held open
  std::string dir_path;        // for messages
  std::string name;            // the host file's name there
  // The journal's contents for a patch of `bytes` over `old` at `offset` of
  // the file open as `fd` in the file system patched, of status `original`.
  std::function<Status(int fd, std::int64_t offset, std::span<const std::uint8_t> old,
                       std::span<const std::uint8_t> bytes, const FileStat& original, JournalContents& out)>
      describe;

  std::string journal_name() const { return name + std::string(kJournalSuffix); }
  std::string journal_path() const;
};

// The site of a host file patched where it is: the bytes are its own, and
// its times and mode are kept as values.
JournalSite host_journal_site(FileSystem& fs, const FileIdentity& id);

enum class JournalBegun {
  written,     // flushed, with the directory's entry: the patch may begin
  unwritable,  // none can be made here (noted): the patch goes on without
  failed,      // noted; nothing was changed, nor is any journal left
};

// One patch's journal, from its writing to its removal.
class PatchJournal {
 public:
  PatchJournal(const JournalSite& site, WriteReport& report) : site_(site), report_(report) {}

  JournalBegun begin(const JournalContents& contents);
  // Removes it, which makes the patch whole; false (noted) when it stays, and
  // with it the old bytes that the next run would put back.
  bool remove() noexcept;
  bool written() const { return written_; }

 private:
  const JournalSite& site_;
  WriteReport& report_;
  std::string name_;  // made before the journal, so that its removal needs no memory
  bool written_ = false;
};

}  // namespace kotune
