// The moments of entry times, each worked out once: the same answers as
// unpack_dos_time, for more fields than it keeps at once.
#include <gtest/gtest.h>

#include <vector>

#include "disk/entry_times.h"

namespace kotune::test {
namespace {

TEST(EntryTimes, AnswersAsUnpackDoes) {
  std::vector<DosTime> fields;
  // Twenty times of one day, an access date alone, one of them on another day, and fields that name no moment.
  for (unsigned minute = 0; minute < 20; ++minute) {
    fields.push_back({static_cast<std::uint16_t>(12 << 11 | minute << 5 | 7), (44 << 9) | (5 << 5) | 6});
  }
  fields.push_back({0, (44 << 9) | (5 << 5) | 6});
  // The first time again on the next day: a time word alone tells nothing.
  fields.push_back({fields[0].time, (44 << 9) | (5 << 5) | 7});
  fields.push_back({0, 0});
  fields.push_back({0xFFFF, (44 << 9) | (13 << 5) | 1});
  EntryTimes times;
  // Twice over, and the second pass backwards, so that some answers come
  // from what it keeps and some after it let them go.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      DosTime f = pass == 0 ? fields[i] : fields[fields.size() - 1 - i];
      EXPECT_EQ(times.moment(f), unpack_dos_time(f)) << f.time << " " << f.date;
      EXPECT_EQ(times.moment(f), unpack_dos_time(f)) << f.time << " " << f.date;
    }
  }
}

}  // namespace
}  // namespace kotune::test
