// One input for each fuzz target, run and checked. The fuzz targets trap on a
// failed check; the test suite replays the seed corpus and the inputs that
// once failed through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kotune::fuzz {

// A synthetic Ko.exe and the place of its configuration block.
struct Target {
  std::vector<std::uint8_t> bytes;
  std::size_t block_offset = 0;
};

// Checks the bytes of Ko.exe after a run with exit status `status` against the
// bytes before it; `output` is the run's console output (code page 932).
// Returns what is wrong, or an empty text.
std::string check_customization(const Target& before, std::string_view after, int status, std::string_view output);

// Whether a run's standard error says that it ran out of memory: the run
// catches std::bad_alloc itself and names the cause on a line of its own,
// "kotune: Cannot allocate memory", after a file's name where one was being
// read. The small inputs of the fuzzers never need that much.
bool ran_out_of_memory(std::string_view err);

// The lines of a run's standard error, each without its LF; `unended` when
// the last has none.
struct ErrLines {
  std::vector<std::string_view> lines;
  bool unended = false;
};
ErrLines lines_of(std::string_view err);

// A customize input taken apart: the leading lines that begin with "-", "/"
// or "+" are arguments (at most 16, each without its LF; a "/" in a "+" name
// becomes "_", so that only files of the run's directory are read); the rest,
// split at each line "%%", is Ko.cfg and then F1.cfg to F9.cfg.
struct CustomizeInput {
  std::vector<std::string> args;   // after the program's name
  std::vector<std::string> files;  // the contents of Ko.cfg, F1.cfg, ...
};
CustomizeInput split_customize_input(std::string_view input);

// Writes `before` as Ko.exe (with a known time) and the files of `input` into
// `dir`, runs kotune there in-process with its arguments and checks the
// result: status 0 or 255; after 255, or a usage or version run, Ko.exe as
// it was, time included; otherwise only the block changed, to the built-in
// one after a reset, its table as the summary counts it, and the time's
// seconds 0 after a reset and 2 otherwise.
std::string customize_once(const std::string& dir, const Target& before, std::string_view input);

// Normalizes `text` (cut at 765 bytes and at its first 0 byte) as a command
// entry and checks the result.
std::string command_entry_once(std::string_view text);

// Takes `data` split at its 0 bytes as the arguments after the program's name
// and checks what the argument handling makes of them.
std::string arguments_once(std::string_view data);

// Writes `image` as a disk image into `dir` beside a Ko.cfg, and runs kotune
// there in-process with --image on it, then kodump: kotune's status 0 or 255,
// and after 255 the image as it was; kodump's 0, 1 or 2, the image as kotune
// left it, and after kotune's 0 a block kodump reads back exactly.
std::string disk_image_once(const std::string& dir, std::string_view image);

// A whole --image run, and kodump's, on a disk of a kind that grows as it
// fills (dynamic VHD, VDI, VMDK, qcow2), given in the sparse form of
// fuzz/sparse_image.h: the readers of their tables are what it reaches.
std::string virtual_disk_once(const std::string& dir, std::string_view input);
// The same on a PC-98 floppy image, after its reader's map is checked to stay
// inside the file and to hold whole sectors, and a refusal to give a reason.
std::string floppy_image_once(const std::string& dir, std::string_view image);

// Opens the FAT volume an input of sparse_image.h stands for, reads every
// file and directory it holds, patches one file and sets its time, and
// checks that each failure names its fault, that what is read is what was
// written and that nothing else of the image changes.
std::string fat_volume_once(std::string_view input);

}  // namespace kotune::fuzz
