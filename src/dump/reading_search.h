// The search over the readings of a record's 0 bytes (each a separator, or a
// 0x01 of the file) for an entry that gives the record back.
#pragma once

#include "dump/entry_layout.h"
#include "dump/records.h"

namespace kotune {

// The lines that give `record` back, or why no entry gives it. A 0 byte in a
// part may also have been a 0x01 of the file: every reading is tried.
Written write_record(const Record& record);

}  // namespace kotune
