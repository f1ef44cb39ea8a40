// Writes the code page 932 tables of src/base/cp932.cc as the build machine's
// iconv converts: Unicode to CP932 for every code point it can convert, and
// CP932 to Unicode for every byte sequence it accepts. The programs then need
// no converter at run time.
//
// usage: make_cp932_table OUTPUT.cc
#include <errno.h>
#include <iconv.h>
#include <stdio.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../src/base/utf8.h"

namespace {

constexpr std::uint16_t kNone = 0xFFFF;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "make_cp932_table: %s\n", what.c_str());
  std::exit(1);
}

std::string utf8_of(char32_t c) {
  std::string s;
  kotune::utf8::append(c, s);
  return s;
}

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) die(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The whole of `in` converted, or none when iconv refuses any of it.
  std::optional<std::string> convert(const std::string& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out;
    std::size_t dst_left = sizeof out;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || src_left != 0) {
      return std::nullopt;
    }
    return std::string(out, sizeof out - dst_left);
  }

 private:
  iconv_t cd_;
};

// A table of pages of 256 entries behind an index by the high byte; page 0 is
// left empty for the high bytes that have nothing.
struct PagedTable {
  std::array<std::uint8_t, 256> index{};
  std::vector<std::array<std::uint16_t, 256>> pages{1};

  PagedTable() { pages[0].fill(kNone); }
  void set(unsigned key, std::uint16_t value) {
    if (key > 0xFFFF || value == kNone) die("value out of the table's range");
    unsigned high = key >> 8;
    if (index[high] == 0) {
      if (pages.size() == 256) die("too many pages");
      index[high] = static_cast<std::uint8_t>(pages.size());
      pages.emplace_back().fill(kNone);
    }
    pages[index[high]][key & 0xFF] = value;
  }
};

void write_index(FILE* out, const char* name, const std::array<std::uint8_t, 256>& index) {
  std::fprintf(out, "const std::uint8_t %s[256] = {", name);
  for (std::size_t i = 0; i < index.size(); ++i) {
    std::fprintf(out, "%s%u,", i % 16 == 0 ? "\n    " : " ", index[i]);
  }
  std::fprintf(out, "\n};\n");
}

void write_entries(FILE* out, const std::array<std::uint16_t, 256>& entries) {
  std::fprintf(out, "    {");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::fprintf(out, "%s0x%04X,", i % 12 == 0 ? "\n        " : " ", entries[i]);
  }
  std::fprintf(out, "\n    },\n");
}

void write_pages(FILE* out, const char* name, const PagedTable& table) {
  std::fprintf(out, "const std::uint16_t %s[%zu][256] = {\n", name, table.pages.size());
  for (const auto& page : table.pages) write_entries(out, page);
  std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: make_cp932_table OUTPUT.cc");
  std::string path = argv[1];
  std::string temp = path + ".tmp";

  // Unicode to CP932. iconv drops the language tags (U+E0000 to U+E007F)
  // without output; CP932 has no code for them, so the table has none either.
  // Nothing beyond U+FFFF has a code, which the page index relies on.
  Converter encoder("CP932", "UTF-8");
  PagedTable encode;
  std::size_t encodable = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    std::optional<std::string> bytes = encoder.convert(utf8_of(c));
    if (!bytes || bytes->empty()) continue;
    if (c > 0xFFFF) die("a code point beyond U+FFFF has a CP932 code");
    std::uint16_t code;
    if (bytes->size() == 1) {
      code = static_cast<unsigned char>((*bytes)[0]);
    } else if (bytes->size() == 2 && static_cast<unsigned char>((*bytes)[0]) >= 0x80) {
      code = static_cast<std::uint16_t>(static_cast<unsigned char>((*bytes)[0]) << 8 |
                                        static_cast<unsigned char>((*bytes)[1]));
    } else {
      die("a code point converts to more than one character");
    }
    encode.set(c, code);
    ++encodable;
  }

  // CP932 to Unicode: every byte alone, and every pair behind a byte that
  // iconv takes for the first of two.
  Converter decoder("UTF-32BE", "CP932");
  std::array<std::uint16_t, 256> single;
  single.fill(kNone);
  PagedTable pairs;
  std::size_t singles = 0;
  std::size_t doubles = 0;
  auto code_point = [](const std::string& utf32) {
    if (utf32.size() != 4) die("a CP932 code converts to more than one character");
    unsigned c = 0;
    for (char b : utf32) c = c << 8 | static_cast<unsigned char>(b);
    if (c >= kNone) die("a CP932 code converts beyond U+FFFE");
    return static_cast<std::uint16_t>(c);
  };
  for (unsigned lead = 0; lead < 256; ++lead) {
    std::optional<std::string> one = decoder.convert(std::string(1, static_cast<char>(lead)));
    if (one) {
      single[lead] = code_point(*one);
      ++singles;
      continue;
    }
    for (unsigned trail = 0; trail < 256; ++trail) {
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::optional<std::string> two = decoder.convert(pair);
      if (!two) continue;
      pairs.set(lead << 8 | trail, code_point(*two));
      ++doubles;
    }
  }

  FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) die("cannot write " + temp);
  std::fprintf(out,
               "// Generated by tools/make_cp932_table.cc from the build machine's iconv; do not edit.\n"
               "#include \"base/cp932_table.h\"\n\n"
               "namespace kotune::cp932_table {\n\n");
  std::fprintf(out,
               "// Unicode to CP932: %zu code points, in %zu pages of 256 codes behind\n"
               "// an index by the high byte (%zu bytes).\n",
               encodable, encode.pages.size() - 1, 256 + encode.pages.size() * 512);
  write_index(out, "kEncodeIndex", encode.index);
  write_pages(out, "kEncodePages", encode);
  std::fprintf(out,
               "\n// CP932 to Unicode: %zu single bytes and %zu pairs behind %zu first bytes\n"
               "// (%zu bytes).\n"
               "const std::uint16_t kDecodeSingle[256] = {\n",
               singles, doubles, pairs.pages.size() - 1, 512 + 256 + pairs.pages.size() * 512);
  for (std::size_t i = 0; i < single.size(); ++i) {
    std::fprintf(out, "%s0x%04X,", i % 12 == 0 ? (i == 0 ? "    " : "\n    ") : " ", single[i]);
  }
  std::fprintf(out, "\n};\n");
  write_index(out, "kDecodeIndex", pairs.index);
  write_pages(out, "kDecodePages", pairs);
  std::fprintf(out, "\n}  // namespace kotune::cp932_table\n");
  if (std::fclose(out) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) die("cannot write " + path);
  return 0;
}
