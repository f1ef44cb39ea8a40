// The configuration block a customization leaves: only the block changed,
// and its command table as the summary counts it.
#include <cstdlib>

#include "base/cp932.h"
#include "checks.h"
#include "diag/diagnostics.h"
#include "target/config_block.h"

namespace kotune::fuzz {

namespace {

// The number the summary prints behind `label`, or -1 when it is missing.
long summary_number(std::string_view output, std::string_view label_utf8) {
  std::string label = to_cp932(label_utf8);
  // The last: a file name that the run echoes may hold the label too.
  std::size_t at = output.rfind(label);
  if (at == std::string_view::npos || output.size() - at - label.size() < 3) return -1;
  std::string digits(output.substr(at + label.size(), 3));
  char* end = nullptr;
  long value = std::strtol(digits.c_str(), &end, 10);
  return end == digits.c_str() + 3 ? value : -1;
}

std::string check_table(const std::uint8_t* table, std::string_view output) {
  std::size_t cursor = 0;
  long records = 0;
  while (cursor < kCommandTableSize && table[cursor] != 0) {
    if (cursor + 3 > kCommandTableSize) return "record header at " + std::to_string(cursor) + " leaves the table";
    std::size_t length = table[cursor + 2];
    if (length < 2 || length > 254) {
      return "record at " + std::to_string(cursor) + " has length byte " + std::to_string(length);
    }
    if (cursor + length + 3 > kCommandTableSize) return "record at " + std::to_string(cursor) + " leaves the table";
    if (table[cursor + length + 2] != 0) return "record at " + std::to_string(cursor) + " lacks its final 0";
    cursor += length + 3;
    ++records;
  }
  if (cursor > kCommandTableSize - 1) return "the records use " + std::to_string(cursor) + " bytes";
  for (std::size_t i = cursor; i < kCommandTableSize; ++i) {
    if (table[i] != 0) return "byte " + std::to_string(i) + " behind the records is not 0";
  }
  // The records must be all the summary counted, and no more.
  long count = summary_number(output, "\x1b[36m         登録コマンド   ");
  long usage = summary_number(output, "\x1b[33m         使用量         ");
  if (count != records) {
    return "summary counts " + std::to_string(count) + " commands, the table holds " + std::to_string(records);
  }
  if (usage != static_cast<long>(cursor / 30)) {
    return "summary shows usage " + std::to_string(usage) + ", the records use " + std::to_string(cursor) + " bytes";
  }
  return "";
}

}  // namespace

std::string check_customization(const Target& before, std::string_view after, int status, std::string_view output) {
  std::string_view old(reinterpret_cast<const char*>(before.bytes.data()), before.bytes.size());
  if (status == kFailureStatus) return after == old ? "" : "Ko.exe changed by a failed run";
  if (status != 0) return "exit status " + std::to_string(status);
  if (after.size() != old.size()) return "Ko.exe changed its length";
  std::size_t block_end = before.block_offset + kBlockSize;
  if (after.substr(0, before.block_offset) != old.substr(0, before.block_offset) ||
      after.substr(block_end) != old.substr(block_end)) {
    return "Ko.exe changed outside the block";
  }
  const auto* block = reinterpret_cast<const std::uint8_t*>(after.data()) + before.block_offset;
  return check_table(block + kBlockSize - kCommandTableSize, output);
}

}  // namespace kotune::fuzz
