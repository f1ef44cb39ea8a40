// What a Windows file holds besides its data and attributes, as the named
// extended attributes the rest of the program carries over: the owner,
// primary group and DACL of its security descriptor ("win32.owner",
// "win32.group", "win32.dacl", each a self-relative descriptor holding that
// part alone) and its alternate data streams ("win32.stream:NAME").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune::win32 {

// Those the file has; a part its file system keeps none of (FAT: no
// security, no streams) is left out.
Result<std::vector<std::string>> list_extras(void* handle);
Result<std::vector<std::uint8_t>> get_extra(void* handle, const std::string& name);
Status set_extra(void* handle, const std::string& name, std::span<const std::uint8_t> value);
// Only a stream can be removed; a security part is always there.
Status remove_extra(void* handle, const std::string& name);

}  // namespace kotune::win32
