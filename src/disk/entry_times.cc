#include "disk/entry_times.h"

namespace kotune {

std::optional<std::int64_t> EntryTimes::moment(DosTime fields) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (known_[i].fields == fields) return known_[i].moment;
  }
  std::optional<std::int64_t> found = unpack_dos_time(fields);
  // Full: the oldest answer gives way.
  known_[next_] = {fields, found};
  next_ = (next_ + 1) % known_.size();
  if (count_ < known_.size()) ++count_;
  return found;
}

}  // namespace kotune
