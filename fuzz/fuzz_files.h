// The files of the checks of whole runs, written and read with POSIX calls,
// and the scratch directory the fuzzers run them in.
#pragma once

#include <cstddef>
#include <string>

namespace kotune::fuzz {

bool put_file(const std::string& path, const void* data, std::size_t size);
bool get_file(const std::string& path, std::string& out);

// A directory of its own for a fuzzer's runs, made at the first call: in
// memory where there is /dev/shm (the rewrite's fsync costs nothing there),
// else under TMPDIR or /tmp. Removed with its files when the fuzzer exits.
const std::string& scratch_dir();

}  // namespace kotune::fuzz
