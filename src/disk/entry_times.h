// The moments that the times of a volume's entries stand for in the local
// zone, each worked out once a run: a patch asks for the same few again and
// again, and each asks the host's time library, which looks at the zone's
// file anew every time. One answer a run also keeps the moment a time shows
// the same from the first look to the last.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "files/dos_time.h"

namespace kotune {

class EntryTimes {
 public:
  // unpack_dos_time's answer for `fields`.
  std::optional<std::int64_t> moment(DosTime fields);

 private:
  struct Known {
    DosTime fields;
    std::optional<std::int64_t> moment;
  };
  // A write time, its access date, the time a patch writes and a few more.
  std::array<Known, 8> known_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

}  // namespace kotune
