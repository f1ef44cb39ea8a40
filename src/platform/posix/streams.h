// What the process's descriptors lead to.
#pragma once

namespace kotune {

// Whether what is written to the two descriptors ends up in one place, where
// their order shows: a terminal, or one file or pipe for both ("2>&1").
bool same_destination(int fd, int other);

}  // namespace kotune
