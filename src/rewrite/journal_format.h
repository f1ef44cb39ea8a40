// The journal of a patch in place, as it stands on disk: the old bytes of
// every range of a host file that the patch changes, what identifies that
// file, and a checksum that tells a journal written whole from one that a
// kill cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

// The journal of `NAME` is `NAME.kotune-journal` beside it: a listing shows
// what it belongs to and what it is, and it never has the form of the
// temporary files that the sweep removes.
inline constexpr std::string_view kJournalSuffix = ".kotune-journal";

// The layout, every number little-endian: a header, the entry's path, the
// ranges, and a CRC-32 of all the bytes before it.
namespace journal_layout {
inline constexpr std::string_view kMagic = "kotune journal 1";  // 16 bytes
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kDeviceAt = 16;        // 8: the host file's device
inline constexpr std::size_t kInodeAt = 24;         // 8: and inode
inline constexpr std::size_t kFileSizeAt = 32;      // 8: and size
inline constexpr std::size_t kVolumeOffsetAt = 40;  // 8: in a disk image, where the volume begins
inline constexpr std::size_t kFlagsAt = 48;         // 4: kTimesKept, kInImage
inline constexpr std::size_t kRangeCountAt = 52;    // 4
inline constexpr std::size_t kAccessedAt = 56;      // 8 seconds and 4 nanoseconds
inline constexpr std::size_t kModifiedAt = 68;      // the same
inline constexpr std::size_t kPermissionsAt = 80;   // 4: the mode's low twelve bits
inline constexpr std::size_t kPathLengthAt = 84;    // 4: of the entry's path that follows
inline constexpr std::size_t kHeaderBytes = 88;
// Each range: where it lies in the host file, its size, its flags, its old
// bytes and, with kNewBytes, the new ones.
inline constexpr std::size_t kRangeOffsetAt = 0;  // 8
inline constexpr std::size_t kRangeSizeAt = 8;    // 4
inline constexpr std::size_t kRangeFlagsAt = 12;  // 4
inline constexpr std::size_t kRangeHeaderBytes = 16;
inline constexpr std::size_t kChecksumBytes = 4;

inline constexpr std::uint32_t kTimesKept = 1;  // the host file's times and mode are given back too
inline constexpr std::uint32_t kInImage = 2;    // the host file is a disk image; the path names the entry patched
inline constexpr std::uint32_t kNewBytes = 1;   // of a range: its new bytes follow its old ones

// Bounds no journal of this program comes near: a larger one is not its own.
inline constexpr std::size_t kMostRanges = 256;
inline constexpr std::size_t kMostRangeBytes = 65536;
inline constexpr std::size_t kMostPathBytes = 4096;
inline constexpr std::size_t kMostBytes = std::size_t{1} << 22;
}  // namespace journal_layout

struct JournalRange {
  std::uint64_t offset = 0;  // in the host file
  std::vector<std::uint8_t> old_bytes;
  std::vector<std::uint8_t> new_bytes;  // empty: not known, and not checked
};

struct JournalContents {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool in_image = false;
  std::uint64_t volume_offset = 0;
  std::string entry_path;  // in the image's volume
  bool times_kept = false;
  Timestamp accessed;
  Timestamp modified;
  std::uint32_t permissions = 0;
  std::vector<JournalRange> ranges;
};

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encode_journal(const JournalContents& contents);

// None when the bytes are no whole journal: cut short, of another form, or
// with a checksum that fails.
std::optional<JournalContents> decode_journal(std::span<const std::uint8_t> bytes);

}  // namespace kotune
