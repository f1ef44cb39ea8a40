#include "dump/settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/bytes.h"

namespace kotune {

namespace {

constexpr std::size_t kEditorOffset = offsetof(ConfigBlock, editor);

bool set_value_byte(unsigned char byte) { return byte != '\r' && byte != '\n' && byte != '}'; }

// The values whose successive EDITOR lines leave the field as it is: a value
// writes itself and its 0, so the bytes behind the last value's 0 come from
// earlier, longer values.
void write_editor(Output& out, const ConfigBlock& block) {
  std::array<unsigned char, kEditorSize> field;
  std::memcpy(field.data(), block.editor, kEditorSize);
  if (field[kEditorSize - 1] != 0) {
    out.problem("the last EDITOR byte (block offset " + number(kEditorOffset + kEditorSize - 1) + ") is " +
                hex(field[kEditorSize - 1]) + "; no value of at most 31 bytes reaches it");
    field[kEditorSize - 1] = 0;
  }
  for (std::size_t i = 0; i + 1 < kEditorSize; ++i) {
    if (field[i] != 0 && !set_value_byte(field[i])) {
      out.problem("the EDITOR byte at block offset " + number(kEditorOffset + i) + " is " + hex(field[i]) +
                  ", which no value can hold; written as \"?\"");
      field[i] = '?';
    }
  }
  if (field[0] != 0 && is_blank(static_cast<char>(field[0]))) {
    out.problem("the first EDITOR byte (block offset " + number(kEditorOffset) + ") is " + hex(field[0]) +
                ", a blank byte that the reader skips; written as \"?\"");
    field[0] = '?';
  }
  std::size_t end = 0;  // one past the last nonzero byte
  for (std::size_t i = 0; i < kEditorSize; ++i) {
    if (field[i] != 0) end = i + 1;
  }
  std::vector<std::size_t> zeros;
  for (std::size_t i = 0; i <= end; ++i) {
    if (field[i] == 0) zeros.push_back(i);
  }
  for (std::size_t j = zeros.size(); j-- > 0;) {
    std::size_t previous = j == 0 ? 0 : zeros[j - 1] + 1;
    std::string value;
    // Bytes up to the next shorter value's 0 are overwritten by it: any filler will do.
    for (std::size_t i = 0; i < zeros[j]; ++i) value += i < previous ? 'x' : static_cast<char>(field[i]);
    out.line(value.empty() ? "EDITOR =" : "EDITOR = " + value);
  }
}

void write_notchar(Output& out, unsigned char byte) {
  if (byte == 0) {
    out.line("NOTCHAR =");
  } else if (!is_blank(static_cast<char>(byte)) && byte != '}') {
    out.line(std::string("NOTCHAR = ") + static_cast<char>(byte));
  } else {
    out.problem("NOTCHAR (block offset 0) is " + hex(byte) + ", which no value can give");
  }
}

struct Field {
  const char* what;
  std::size_t offset;
  std::size_t size;
};

// Bytes that no setting changes must hold their built-in values.
void check_fixed_bytes(Output& out, const ConfigBlock& block) {
  const ConfigBlock builtin = default_config_block();
  const auto* got = reinterpret_cast<const unsigned char*>(&block);
  const auto* want = reinterpret_cast<const unsigned char*>(&builtin);

  std::uint32_t options = 0;
  for (int i = 3; i >= 0; --i) options = options << 8 | block.options[i];
  if ((options & ~1u) != 0) {
    out.problem("option bits other than bit 0 are set: the option flags at block offset 1 are " +
                hex(options, 8) + "; only SELECT sets a bit, bit 0");
  }
  const Field fields[] = {
      {"the reserved byte", offsetof(ConfigBlock, reserved5), 1},
      {"the reserved bytes behind COLFLAME", offsetof(ConfigBlock, colflame) + 1, 5},
      {"the reserved bytes behind COLITEM", offsetof(ConfigBlock, colitem) + 1, 5},
      {"the reserved bytes behind COLFNAME", offsetof(ConfigBlock, colfname) + 1, 5},
      {"the reserved bytes behind COLTITLE", offsetof(ConfigBlock, coltitle) + 1, 5},
      {"the reserved bytes behind POSFNAME", offsetof(ConfigBlock, posfname) + 1, 5},
      {"the reserved bytes behind POSWINX", offsetof(ConfigBlock, poswinx) + 1, 5},
      {"the reserved bytes behind POSWINY", offsetof(ConfigBlock, poswiny) + 1, 5},
      {"the reserved bytes", offsetof(ConfigBlock, reserved48), 6},
      {"the reserved bytes", offsetof(ConfigBlock, reserved54), 6},
      {"the fixed text", offsetof(ConfigBlock, fixed_text), sizeof block.fixed_text},
  };
  for (const Field& field : fields) {
    std::size_t first = field.size;
    std::size_t count = 0;
    for (std::size_t i = 0; i < field.size; ++i) {
      if (got[field.offset + i] == want[field.offset + i]) continue;
      if (count++ == 0) first = i;
    }
    if (count == 0) continue;
    std::size_t at = field.offset + first;
    std::string change = hex(got[at]) + " instead of the built-in " + hex(want[at]);
    if (field.size == 1) {
      out.problem(std::string(field.what) + " at block offset " + number(at) + " is " + change);
    } else {
      out.problem(std::string(field.what) + " at block offset " + number(field.offset) + ": " + number(count) + " of its " +
                  number(field.size) + " bytes differ, first at block offset " + number(at) + " (" + change + ")");
    }
  }
}

}  // namespace

void write_settings(Output& out, const ConfigBlock& block) {
  check_fixed_bytes(out, block);
  out.line("set {");
  write_editor(out, block);
  write_notchar(out, block.notchar[0]);
  if (block.options[0] & 0x01) out.line("SELECT = on");
  const std::pair<const char*, std::uint8_t> colours[] = {
      {"COLFLAME", block.colflame[0]},
      {"COLITEM", block.colitem[0]},
      {"COLFNAME", block.colfname[0]},
      {"COLTITLE", block.coltitle[0]},
  };
  for (const auto& [name, byte] : colours) {
    // Only values below 18 are stored: larger bytes come from negative values.
    out.line(std::string(name) + " = " + number(byte < 18 ? byte : byte - 256));
  }
  std::uint8_t position = block.posfname[0];
  if (position <= 3 || (position >= 10 && position <= 13)) {
    out.line("POSFNAME = " + number(position));
  } else {
    out.problem("POSFNAME (block offset " + number(offsetof(ConfigBlock, posfname)) + ") is " + number(position) +
                ", outside 0 to 3 and 10 to 13");
  }
  out.line("POSWINX = " + number(block.poswinx[0]));
  out.line("POSWINY = " + number(block.poswiny[0]));
  out.line("}");
}

}  // namespace kotune
