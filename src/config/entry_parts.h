// The flag bits of a command entry and its quoted parts, shared by the entry
// parser and by kodump, which writes entries back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "diag/diagnostics.h"

namespace kotune {

// Flag word bits of a parsed entry.
inline constexpr std::uint16_t kHasCommand = 0x01;
inline constexpr std::uint16_t kHasName = 0x02;
inline constexpr std::uint16_t kHasExtension = 0x04;
inline constexpr std::uint16_t kHasKey = 0x08;
inline constexpr std::uint16_t kHasComment = 0x10;
inline constexpr std::uint16_t kEntryFlagBits = kHasCommand | kHasName | kHasExtension | kHasKey | kHasComment;

// A quoted part: the text between its delimiters, kept apart from the key text.
struct EntryPart {
  const char* what;  // as kodump's comments name it
  char open;
  char close;
  std::uint16_t flag;
  FatalError unclosed;  // noted when the closing delimiter is missing
  bool upcased;         // the parser upper-cases its ASCII letters
};

// In the order the normalized entry holds them.
inline constexpr EntryPart kEntryParts[] = {
    {"name part", '"', '"', kHasName, FatalError::unclosed_name, true},
    {"extension part", '[', ']', kHasExtension, FatalError::unclosed_extension, true},
    {"comment part", '(', ')', kHasComment, FatalError::unclosed_comment, false},
};
inline constexpr std::size_t kEntryPartCount = std::size(kEntryParts);

}  // namespace kotune
