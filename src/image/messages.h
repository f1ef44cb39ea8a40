// The messages about reading Ko.exe, shared by every program that reads it.
#pragma once

#include <string_view>

#include "base/console.h"

namespace kotune {

inline constexpr std::string_view kTargetMissingMessage = "          Ko.exe がありません.\x07\n";
inline constexpr std::string_view kNoMemoryMessage = "        メモリが確保できません.\x07\n";
inline constexpr std::string_view kReadErrorMessage = "          Ko.exe が読み込めません.\x07\n";
inline constexpr std::string_view kUnsupportedMessage = "    この Ko.exe には対応してません.\x07\n";

// Prints one of the messages above with `name`, passed through as it is, where
// the message says Ko.exe.
inline void print_naming(Console& console, std::string_view message, std::string_view name) {
  constexpr std::string_view kName = "Ko.exe";
  std::size_t at = message.find(kName);
  if (at == std::string_view::npos) {
    console.text(message);
    return;
  }
  console.text(message.substr(0, at));
  console.bytes(name);
  console.text(message.substr(at + kName.size()));
}

}  // namespace kotune
