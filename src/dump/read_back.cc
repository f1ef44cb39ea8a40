#include "dump/read_back.h"

#include <memory>
#include <utility>

#include "config/config_files.h"

namespace kotune {

bool read_back(std::string text, ConfigBlock& block, CommandTable& table) {
  block = default_config_block();
  table = {};
  StringSink discard;
  Console console(discard, Encoding::utf8);
  Diagnostics diag(console);
  ConfigReader reader(block, table, diag);
  auto source = std::make_unique<StringLineSource>(std::move(text));
  reader.line.config_file = source.get();
  read_sections(reader);
  return reader.line.error_code == FatalError::none;
}

}  // namespace kotune
