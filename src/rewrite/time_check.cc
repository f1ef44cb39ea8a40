#include "rewrite/time_check.h"

namespace kotune {

void check_time(FileSystem& fs, const FileIdentity& id, const std::string& name, Timestamp accessed, Timestamp time,
                const Capabilities& does, WriteReport& report) {
  int dir = id.dir.get();
  // The time as the file system keeps it: a DOS time, in whole even
  // seconds, stays whole on every one known.
  Timestamp kept = does.kept(time);
  Result<FileStat> now = fs.stat_at(dir, name);
  if (now.ok() && now.value.modified == kept) return;
  Status set = fs.set_times_at(dir, name, accessed, time);
  if (set.ok()) now = fs.stat_at(dir, name);
  if (set.ok() && now.ok() && now.value.modified == kept) return;
  report.note(id.path_of(name), set.ok() ? now.error : set.error, "its date and time could not be kept");
}

}  // namespace kotune
