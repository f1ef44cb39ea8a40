/*
 * Runs a configuration text through kotune's own section reader and hands the caller the block and
 * table use it produced, along with whether the reading stayed free of fatal errors.
 */
#include "dump/read_back.h"

#include <memory>
#include <utility>

#include "config/config_files.h"
#include "config/utf8_source.h"
#include "config/config_reader.h"

namespace kotune {

bool read_back(std::string text, ConfigBlock& block, TableUse& used, bool utf8) {
  block = default_config_block();
  used = {};
  StringSink discard;
  Console console(discard, Encoding::utf8);
  Diagnostics diag(console);
  ConfigReader reader(block, used, diag);
  if (!utf8) {
    auto source = std::make_unique<StringLineSource>(std::move(text));
    // The reader keeps only a bare pointer, so `source` must live until read_sections has
    // returned.
    reader.line.config_file = source.get();
    read_sections(reader);
    return reader.line.error_code == FatalError::none;
  }
  StringByteSource bytes(std::move(text));
  auto source = std::make_unique<TextSource>(bytes, FileReading::utf8);
  reader.line.config_file = source.get();
  read_sections(reader);
  // Bytes that cannot become Shift-JIS end a customization as a fatal error does.
  return reader.line.error_code == FatalError::none && !source->failure();
}

}  // namespace kotune
