// The messages about reading Ko.exe, shared by every program that reads it.
#pragma once

#include <string_view>

namespace kotune {

inline constexpr std::string_view kTargetMissingMessage = "          Ko.exe がありません.\x07\n";
inline constexpr std::string_view kNoMemoryMessage = "        メモリが確保できません.\x07\n";
inline constexpr std::string_view kReadErrorMessage = "          Ko.exe が読み込めません.\x07\n";
inline constexpr std::string_view kUnsupportedMessage = "    この Ko.exe には対応してません.\x07\n";

}  // namespace kotune
