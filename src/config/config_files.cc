#include "config/config_files.h"

#include <cerrno>

#include "base/cause_text.h"
#include "config/byte_classes.h"
#include "config/command_section.h"
#include "config/set_section.h"
#include "config/utf8_source.h"
#include "files/dos_names.h"
#include "files/open_for_reading.h"
#include "platform/path.h"
#include "config/config_reader.h"

namespace kotune {

namespace {

// A read of a configuration file that failed, with its errno.
struct ReadFailure {
  int error;
};

// A configuration file open for reading.
class FileBytes : public ByteSource {
 public:
  FileBytes(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}

  // A read error ends the reading at once, by ReadFailure: taken for the end
  // of the file, it would let the run go on with the rest of the file missing.
  std::size_t read(char* buffer, std::size_t size) override {
    Result<std::size_t> n = fs_.read(fd_, buffer, size);
    if (!n.ok()) throw ReadFailure{n.error};
    return n.value;
  }

  std::size_t read_at(char* buffer, std::size_t size, std::uint64_t offset) override {
    Result<std::size_t> n = fs_.pread(fd_, buffer, size, static_cast<std::int64_t>(offset));
    if (!n.ok()) throw ReadFailure{n.error};
    return n.value;
  }

 private:
  FileSystem& fs_;
  int fd_;
};

// What the file's text tells once the readers are done with it: bytes that
// cannot become Shift-JIS, fatal unless an earlier line already was; or, for
// a file read as Shift-JIS, a note when it looks like UTF-8.
void finish_text(ConfigReader& reader, const TextSource& source, const std::string& name) {
  LineState& line = reader.line;
  if (source.failure() && line.error_code == FatalError::none) {
    // Every line in front of the one at fault has been read.
    ++line.line_number;
    note_error(line, FatalError::not_shift_jis);
    reader.diag.log.say_at(name, line.error_line, "error 13: " + source.failure()->describe());
  } else if (source.looks_like_utf8()) {
    reader.diag.log.say(name, "the text is UTF-8 but was read as Shift-JIS, as --sjis asks");
  }
}

}  // namespace

UniqueFd open_config_file(FileSystem& fs, const std::string& dir, const std::string& name, int& error,
                          FileStat* found) {
  // As Ko.exe is opened: the name as written first, and only where nothing
  // is there the directory listed for one that differs in case alone.
  std::string path = join_path(dir, name);
  UniqueFd fd = open_for_reading(fs, path, error, found);
  if (fd.valid() || error != ENOENT) return fd;
  std::string resolved = resolve_dos_name(fs, dir, name);
  if (resolved == path) return fd;
  return open_for_reading(fs, resolved, error, found);
}

bool read_line(LineState& line) {
  for (;;) {
    if (!read_raw_line(line)) {
      line.stopped = true;
      return false;
    }
    ++line.line_number;
    char first = line.line_buffer[0];
    if (first != ';' && first != '\n') return true;
  }
}

LineKind classify_line(LineState& line) {
  LineKind kind = header_kind(line.line_buffer);
  if (kind == LineKind::header_without_brace) note_error(line, FatalError::header_without_brace);
  return kind;
}

void read_sections(ConfigReader& reader) {
  LineState& line = reader.line;
  while (!line.stopped) {
    if (!read_line(line)) break;
    switch (classify_line(line)) {
      case LineKind::header_without_brace:
        reader.diag.log.say_at(reader.diag.file, line.line_number,
                               "error 1: the section header '" + reader.diag.log.quoted(shown_text(line.line_buffer)) +
                                   "' holds no '{' (a comment line begins with ';')");
        return;
      case LineKind::set_header:
        parse_set_section(reader);
        break;
      case LineKind::command_header:
        parse_command_section(reader);
        break;
      case LineKind::other:
        break;
    }
  }
}

ConfigResult process_config_file(ConfigReader& reader, FileSystem& fs, const std::vector<std::string>& file_list,
                                 const std::string& dir, FileReading reading) {
  Console& console = reader.diag.console;
  LineState& line = reader.line;
  for (std::size_t slot = 0; slot < file_list.size(); ++slot) {
    const std::string& name = file_list[slot];
    line.line_number = 0;
    line.stopped = false;
    print_reading_line(console, name);

    reader.diag.file = name;
    int error = 0;
    FileStat found;
    UniqueFd fd = open_config_file(fs, dir, name, error, &found);
    if (!fd.valid()) {
      reader.diag.log.say(name, error != 0 ? cause_text(error) : not_a_file_text(found.directory));
      console.text("           ");
      console.bytes(name);
      console.text(" がありません.\n\n\x07");
      if (slot + 1 == file_list.size()) return ConfigResult::last_missing;
      continue;
    }
    FileBytes bytes(fs, fd.get());
    TextSource source(bytes, reading);
    line.config_file = &source;
    try {
      read_sections(reader);
    } catch (const ReadFailure& failure) {
      line.config_file = nullptr;
      print_unreadable_line(console, name);
      reader.diag.log.say(name, cause_text(failure.error));
      return ConfigResult::read_error;
    }
    finish_text(reader, source, name);
    line.config_file = nullptr;
    fd.reset();
    if (line.error_code != FatalError::none) return ConfigResult::fatal;
  }
  return ConfigResult::done;
}

}  // namespace kotune
