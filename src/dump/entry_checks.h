// The checks by which kodump tells whether the pieces of a record can be
// written as an entry that the command section reader stores as they are.
// Each gives why not, or empty when they can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kotune {

// Whether the reader skips, or refuses, a line of a section that begins as
// `line` does.
bool skipped_or_refused(const std::string& line);

// Why quoted part `kind` cannot hold `text` in any entry; `lines` gets the
// text split where the reader joined lines.
std::string part_problem(std::size_t kind, const std::string& text, std::vector<std::string>* lines = nullptr);

// Why no entry with `flags` gives the key text `key`.
std::string key_problem(std::uint16_t flags, const std::string& key);

// Why no entry gives the command part `command`.
std::string command_problem(const std::string& command);

}  // namespace kotune
