/*
 * Writes a synthetic Ko.exe, runs the program on it and cuts the configuration block out of the
 * result at the offset the sample recorded. The expected block is built separately from a layout
 * table, so that a mistake in the program's own definition cannot hide in the expectation too.
 */
#include "support/sample_ko_exe.h"

#include <stdexcept>
#include <string_view>

#include "target/config_block.h"

namespace kotune::test {

Customization customize(const TempDir& dir, const std::string& configuration) {
  return customize(dir, {{"Ko.cfg", configuration}});
}

Customization customize(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                        std::vector<std::string> args, bool real_binary) {
  Customization run;
  run.sample = write_sample_exe(dir);
  // The first file gets no argument. Files Ko.cfg, a, b give "+b", "+a" ahead of the caller's
  // arguments, because each name is inserted at the front.
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_file(dir.file(files[i].first), files[i].second);
    // kotune reads the "+" names from the last given to the first.
    if (i > 0) args.insert(args.begin(), "+" + files[i].first);
  }
  run.outcome = real_binary ? run_binary(args, dir.path()) : run_in_process(args, dir.path());
  run.exe = read_file(dir.file("Ko.exe"));
  run.block = run.exe.substr(run.sample.block_offset, kBlockSize);
  return run;
}

std::string block_of(const TempDir& dir, const SampleExe& sample) {
  return read_file(dir.file("Ko.exe")).substr(sample.block_offset, kBlockSize);
}

SampleExe write_sample_exe(const TempDir& dir, std::size_t size) {
  SampleExe sample = make_sample_exe(size);
  write_file(dir.file("Ko.exe"), as_string(sample.bytes));
  return sample;
}

std::string expected_default_block() {
  struct Field {
    std::size_t offset;
    std::size_t size;
    std::string_view leading;  // the field's first bytes; the rest are 0
  };
  static constexpr Field kLayout[] = {
      {0, 1, "~"},          // NOTCHAR
      {1, 4, ""},           // option flags
      {5, 1, ""},           // reserved
      {6, 6, "\x05"},       // COLFLAME
      {12, 6, "\x06"},      // COLITEM
      {18, 6, "\x06"},      // COLFNAME
      {24, 6, "\x02"},      // COLTITLE
      {30, 6, "\x02"},      // POSFNAME
      {36, 6, ""},          // POSWINX
      {42, 6, ""},          // POSWINY
      {48, 6, ""},          // reserved
      {54, 6, ""},          // reserved
      {60, 144, "Vz.COM"},  // fixed text
      {204, 32, ""},        // EDITOR
      {236, 3000, ""},      // command table
  };
  std::string block;
  for (const Field& field : kLayout) {
    // Each field must start where the previous one ended: the flags at 1 with size 4 put the next
    // at 5. A wrong offset or size therefore throws here rather than shifting the rest of the
    // block unnoticed.
    if (block.size() != field.offset) throw std::logic_error("layout table has a gap");
    std::string bytes(field.size, '\0');
    // Overwrites as many bytes as `leading` has, so the zeros behind it stay and the field keeps
    // its size.
    bytes.replace(0, field.leading.size(), field.leading);
    block += bytes;
  }
  if (block.size() != 3236) throw std::logic_error("layout table does not add up");
  return block;
}

std::string with_block(const SampleExe& exe, const std::string& block) {
  std::string bytes = as_string(exe.bytes);
  // Replaces as many bytes as the block is long, so the image keeps its length as long as the
  // block ends within it.
  bytes.replace(exe.block_offset, block.size(), block);
  return bytes;
}

}  // namespace kotune::test
