// A configuration reader fed from a string, for the reader's tests.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_reader.h"
#include "base/console.h"
#include "diag/diagnostics.h"
#include "target/config_block.h"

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

}  // namespace kotune::test
