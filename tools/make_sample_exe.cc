// make_sample_exe [--] PATH [SIZE]: writes a synthetic Ko.exe for trying the
// programs out, its configuration block the built-in defaults.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "target/config_block.h"
#include "sample_exe.h"

namespace {

constexpr std::size_t kDefaultSize = 8192;
// With the signature at 256 this is 2 * 3516 = 7032 bytes, which leaves 3260 bytes from the start
// of the signature to the end of the file.
constexpr std::size_t kMinimumSize = 2 * (kotune::kSampleSignatureAt + 3260);
constexpr std::string_view kUsage = "usage: make_sample_exe [--] PATH [SIZE]\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "make_sample_exe: %s\n%s", message.c_str(), std::string(kUsage).c_str());
  return 2;
}

// Digits only: "8k" or "-1" would otherwise be read as some other size.
bool parse_size(std::string_view text, std::size_t& size) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // strtoull leaves errno alone on success, so a stale ERANGE would reject a good number.
  errno = 0;
  unsigned long long value = std::strtoull(std::string(text).c_str(), nullptr, 10);
  // A number too large for unsigned long long shows as ERANGE; the second test catches one that
  // fits there but exceeds half the range of size_t. On failure `size` keeps its old value.
  if (errno == ERANGE || value > static_cast<std::size_t>(-1) / 2) return false;
  size = static_cast<std::size_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in "\n" there too, as kotune's and kodump's do.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::string path;
  std::string size_text;
  int positional = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Only the first "--" ends the options; a second one counts as PATH or SIZE.
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && (arg == "--help" || arg == "-h")) {
      std::printf(
          "%s"
          "Writes PATH, a synthetic Ko.exe of SIZE bytes (default %zu, at least %zu)\n"
          "whose configuration block holds the built-in defaults, as kotune -i leaves\n"
          "it: kotune customizes it, and kodump on it prints the default configuration.\n"
          "Exit status: 0 when PATH is written, 1 when it cannot be, 2 after a wrong\n"
          "argument.\n",
          std::string(kUsage).c_str(), kDefaultSize, kMinimumSize);
      return 0;
    }
    // A lone "-" passes as a positional argument, so as PATH it names a file called "-".
    if (!options_end && arg.size() > 1 && arg[0] == '-') return usage_error("unknown option '" + std::string(arg) + "'");
    if (++positional == 1) {
      path = arg;
    } else if (positional == 2) {
      // Kept as text until the loop ends, so a later --help or a surplus argument is handled
      // before a bad SIZE is reported.
      size_text = arg;
    } else {
      return usage_error("too many arguments");
    }
  }
  if (positional == 0) return usage_error("no PATH given");
  std::size_t size = kDefaultSize;
  if (positional == 2 && !parse_size(size_text, size)) {
    return usage_error("SIZE must be a number of bytes, not '" + size_text + "'");
  }
  if (size < kMinimumSize) return usage_error("SIZE must be at least " + std::to_string(kMinimumSize));

  kotune::SampleExe sample = kotune::make_sample_exe(size);
  kotune::ConfigBlock block = kotune::default_config_block();
  // The defaults replace the filler from block_offset on. The minimum size must be checked before
  // this point, since neither make_sample_exe nor memcpy checks that there is room.
  std::memcpy(sample.bytes.data() + sample.block_offset, &block, kotune::kBlockSize);
  if (!kotune::write_file(path, sample.bytes)) {
    std::fprintf(stderr, "make_sample_exe: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
