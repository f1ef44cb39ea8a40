// kodump --utf8: the configuration written in UTF-8 behind a byte-order mark,
// and read back through the conversion kotune applies to such a file, so that
// what does not come back to the same bytes is named.
#pragma once

#include <string>
#include <string_view>

#include "dump/dump.h"
#include "target/config_block.h"

namespace kotune {

// `cp932` as UTF-8, without the mark: every Shift-JIS character converted, and
// every byte that is no Shift-JIS text written as "?", which keeps the lines
// and their structure. Comment lines that are UTF-8 already (kodump's own
// words, and a file name as the system gave it) are kept as they are.
std::string utf8_text(std::string_view cp932);

// `written`, the configuration kodump wrote for `block`, in UTF-8 with the
// mark; a "; cannot be reproduced in UTF-8: ..." line names each run of bytes
// that its read-back gives otherwise than the Shift-JIS form does, and makes
// the result inexact.
Reconstruction in_utf8(const Reconstruction& written, const ConfigBlock& block);

}  // namespace kotune
