// A VMDK's descriptor: the text, in a file of its own or inside a sparse
// extent, that names the disk's parent, if any, and its extents in order,
// each a file of its own (but for a ZERO one) named from the descriptor's
// folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kotune {

// The first line of a descriptor file.
inline constexpr std::string_view kVmdkDescriptorStart = "# Disk DescriptorFile";

enum class VmdkExtentKind { flat, sparse, zero };

// An extent line: `access sectors kind "file" offset`.
struct VmdkExtent {
  VmdkExtentKind kind = VmdkExtentKind::flat;
  std::uint64_t sectors = 0;
  std::string file;         // none for a ZERO extent
  std::uint64_t offset = 0;  // a FLAT one's first sector in its file
};

// The value of `key` in the descriptor's lines ("key=value" or `key = "value"`), or none.
std::optional<std::string> vmdk_descriptor_value(std::string_view text, std::string_view key);

// Whether a VMDK descriptor's text names a parent disk.
bool vmdk_names_parent(std::string_view descriptor);

// The extents a descriptor names, in the disk's order; false, with `error`
// saying why, for one that names none, an extent that is not read-write
// (RDONLY, NOACCESS), of a kind not read here (the ESX kinds), or a file
// outside the descriptor's folder.
bool vmdk_extents(std::string_view descriptor, std::vector<VmdkExtent>& out, std::string& error);

}  // namespace kotune
