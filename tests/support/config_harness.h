// Helpers for the configuration reader's tests: a reader fed from a string,
// and the Ko.exe contents a whole run is expected to give.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/line_state.h"
#include "base/console.h"
#include "diag/diagnostics.h"
#include "support/test_support.h"
#include "image/config_block.h"

namespace kotune::test {

// A configuration reader over the built-in block whose lines come from a
// string; the console output collects in `sink.text`.
struct ReaderHarness {
  StringSink sink;
  Console console{sink, Encoding::cp932};
  Diagnostics diag{console};
  ConfigBlock block = default_config_block();
  TableUse used;
  ConfigReader reader{block, used, diag};
  std::unique_ptr<StringLineSource> source;

  // Lines to read from now on, as if a file held them.
  void feed(std::string text) {
    source = std::make_unique<StringLineSource>(std::move(text));
    reader.line.config_file = source.get();
  }
  // Puts `bytes` (which may hold 0 bytes) into line_buffer with a 0 behind.
  void set_line(std::string_view bytes) {
    std::memcpy(reader.line.line_buffer, bytes.data(), bytes.size());
    reader.line.line_buffer[bytes.size()] = '\0';
  }
  std::string line_buffer() const { return reader.line.line_buffer; }
  std::string block_bytes(std::size_t offset, std::size_t size) const {
    return std::string(reinterpret_cast<const char*>(&block) + offset, size);
  }
};

inline constexpr std::size_t kCommandTableAt = 236;

inline std::string block_bytes(const ConfigBlock& block) {
  return std::string(reinterpret_cast<const char*>(&block), kBlockSize);
}

// Bytes as two-digit hexadecimal numbers, so that a mismatch reads well.
inline std::string hex(std::string_view bytes) {
  std::string out;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", byte);
    out += digits;
  }
  return out;
}

// Everything in front of the command table (where the table is all zero).
inline std::string settings_hex(const ConfigBlock& block) {
  std::string bytes = block_bytes(block);
  bool table_clear = bytes.find_first_not_of('\0', kCommandTableAt) == std::string::npos;
  return hex(bytes.substr(0, kCommandTableAt)) + (table_clear ? "" : " + table");
}

// The built-in block with `bytes` put at `offset`.
inline ConfigBlock block_with(std::size_t offset, std::string_view bytes) {
  ConfigBlock block = default_config_block();
  std::memcpy(reinterpret_cast<char*>(&block) + offset, bytes.data(), bytes.size());
  return block;
}

// The sample Ko.exe as a customization with `block` leaves it.
inline std::string exe_with(const SampleExe& sample, const ConfigBlock& block) {
  return with_block(sample, block_bytes(block));
}

// The sample Ko.exe whose command table begins with `records`.
inline std::string exe_with_table(const SampleExe& sample, std::string_view records,
                                  const ConfigBlock& base = default_config_block()) {
  ConfigBlock block = base;
  std::memcpy(block.command_table, records.data(), records.size());
  return exe_with(sample, block);
}

}  // namespace kotune::test
