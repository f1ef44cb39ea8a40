// Reading the configuration files line by line and handing their sections on.
#pragma once

#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/section_header.h"
#include "config/utf8_source.h"
#include "platform/file_system.h"

namespace kotune {

enum class ConfigResult {
  done,          // every file has been handled
  last_missing,  // the last file could not be opened
  read_error,    // a file could not be read to its end; its message is printed
  fatal,         // a fatal error is noted in the line state
};

// Reads the files in list order; a file that cannot be opened is reported and
// skipped unless it is the last. Stops at the first fatal error, leaving it
// noted in reader.line, or at the first read error, and opens no file after
// it. A file is read as UTF-8 or as Shift-JIS by its mark and `reading`
// (config/utf8_source.h).
ConfigResult process_config_file(ConfigReader& reader, FileSystem& fs, const std::vector<std::string>& file_list,
                                 const std::string& dir, FileReading reading = FileReading::judged);

// Opens the configuration file `name` as DOS finds it under `dir`, leaving
// in `error` and `found` what open_for_reading leaves there.
UniqueFd open_config_file(FileSystem& fs, const std::string& dir, const std::string& name, int& error,
                          FileStat* found = nullptr);

// Reads line.config_file to its end or its first fatal error, handing each
// section to its reader.
void read_sections(ConfigReader& reader);

// The next line outside a section, skipping those that begin with ";" or LF.
bool read_line(LineState& line);

// Tells a section header from any other line; a header holding no "{" notes
// fatal error 1.
LineKind classify_line(LineState& line);

}  // namespace kotune
