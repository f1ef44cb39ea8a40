// What a volume shows through its file system: every directory's names and
// every file's bytes and times, read again after a patch to prove that it
// changed nothing but what it was to change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/file_system.h"

namespace kotune::fuzz {

struct NodeSeen {
  bool directory = false;
  std::uint64_t inode = 0;
  Timestamp modified;
  Timestamp accessed;
  std::string bytes;  // a file's, or a directory's names one a line
  int error = 0;      // of the read that failed, when one did
};

// Enough of a volume to reach every kind of entry, in bounded time: the
// walks of the fuzz checks stop at the same bounds, so that they see alike.
inline constexpr std::size_t kMaxEntries = 512;
inline constexpr std::size_t kMaxDepth = 6;
inline constexpr std::uint64_t kMaxRead = 1 << 20;

// Paths from "." down; bounded in entries, depth and bytes read, so that a
// volume the fuzzer made runs in bounded time, but the same whichever
// snapshot takes it.
using VolumeSnapshot = std::map<std::string, NodeSeen>;

VolumeSnapshot snapshot_volume(FileSystem& volume);

// What differs between the two, beyond `patched`'s bytes in [from, from +
// size) and its modification time (every path that leads to the file of
// inode `patched`); empty when nothing does.
std::string snapshot_changes(const VolumeSnapshot& before, const VolumeSnapshot& after, std::uint64_t patched,
                             std::size_t from, std::size_t size);

}  // namespace kotune::fuzz
