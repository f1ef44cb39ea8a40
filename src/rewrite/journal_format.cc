/*
 * Turns a JournalContents into the bytes of a journal file and back. encode_journal lays down a
 * fixed header, the path and the ranges, then a checksum over them; decode_journal checks size,
 * checksum and magic before it uses a field, and each length before it steps over it. Both take
 * their positions from journal_layout and must change together. The small helpers fix the byte
 * order, whatever the host's is.
 */
#include "rewrite/journal_format.h"

#include <array>
#include <cstring>

#include "base/byte_order.h"

namespace kotune {

namespace {

using namespace journal_layout;

void put_le64(std::uint8_t* p, std::uint64_t value) {
  put_le32(p, static_cast<std::uint32_t>(value));
  put_le32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32; }

// Takes 12 bytes, so a time at 56 ends where the one at 68 begins. Seconds before 1970 go through
// as two's complement and come back negative in time_at.
void put_time(std::uint8_t* p, Timestamp t) {
  put_le64(p, static_cast<std::uint64_t>(t.seconds));
  put_le32(p + 8, static_cast<std::uint32_t>(t.nanoseconds));
}

Timestamp time_at(const std::uint8_t* p) {
  return {static_cast<std::int64_t>(le64(p)), static_cast<long>(le32(p + 8))};
}

// Entry i is what eight shifts make of the byte i, worked out at compile time. For 128, seven
// shifts leave 1 and the eighth gives 0xEDB88320, the reflected CRC-32 polynomial.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> encode_journal(const JournalContents& j) {
  // The whole size first: one allocation, and no growth for GCC 12 to
  // misjudge (its -Warray-bounds on a vector grown by insert).
  std::size_t total = kHeaderBytes + j.entry_path.size() + kChecksumBytes;
  // With no path and one range of 64 old and 64 new bytes: 88 + 4 + 16 + 128 = 236.
  for (const JournalRange& r : j.ranges) total += kRangeHeaderBytes + r.old_bytes.size() + r.new_bytes.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.resize(kHeaderBytes);
  std::memcpy(out.data() + kMagicAt, kMagic.data(), kMagic.size());
  put_le64(out.data() + kDeviceAt, j.device);
  put_le64(out.data() + kInodeAt, j.inode);
  put_le64(out.data() + kFileSizeAt, j.size);
  put_le64(out.data() + kVolumeOffsetAt, j.volume_offset);
  put_le32(out.data() + kFlagsAt, (j.times_kept ? kTimesKept : 0) | (j.in_image ? kInImage : 0));
  put_le32(out.data() + kRangeCountAt, static_cast<std::uint32_t>(j.ranges.size()));
  put_time(out.data() + kAccessedAt, j.accessed);
  put_time(out.data() + kModifiedAt, j.modified);
  put_le32(out.data() + kPermissionsAt, j.permissions);
  put_le32(out.data() + kPathLengthAt, static_cast<std::uint32_t>(j.entry_path.size()));
  out.insert(out.end(), j.entry_path.begin(), j.entry_path.end());
  for (const JournalRange& r : j.ranges) {
    std::size_t at = out.size();
    out.resize(at + kRangeHeaderBytes);
    put_le64(out.data() + at + kRangeOffsetAt, r.offset);
    // One size serves both halves: new_bytes must be empty or as long as old_bytes, or
    // decode_journal would split the range in the wrong place.
    put_le32(out.data() + at + kRangeSizeAt, static_cast<std::uint32_t>(r.old_bytes.size()));
    put_le32(out.data() + at + kRangeFlagsAt, r.new_bytes.empty() ? 0 : kNewBytes);
    out.insert(out.end(), r.old_bytes.begin(), r.old_bytes.end());
    out.insert(out.end(), r.new_bytes.begin(), r.new_bytes.end());
  }
  std::array<std::uint8_t, kChecksumBytes> sum;
  put_le32(sum.data(), crc32(out));
  out.insert(out.end(), sum.begin(), sum.end());
  return out;
}

std::optional<JournalContents> decode_journal(std::span<const std::uint8_t> bytes) {
  // At least 88 + 4 = 92 bytes, which also keeps the subtractions for `body` and the path from
  // wrapping.
  if (bytes.size() < kHeaderBytes + kChecksumBytes || bytes.size() > kMostBytes) return std::nullopt;
  std::size_t body = bytes.size() - kChecksumBytes;
  if (crc32(bytes.first(body)) != le32(bytes.data() + body)) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  if (std::memcmp(p + kMagicAt, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  JournalContents j;
  j.device = le64(p + kDeviceAt);
  j.inode = le64(p + kInodeAt);
  j.size = le64(p + kFileSizeAt);
  j.volume_offset = le64(p + kVolumeOffsetAt);
  std::uint32_t flags = le32(p + kFlagsAt);
  j.times_kept = (flags & kTimesKept) != 0;
  j.in_image = (flags & kInImage) != 0;
  j.accessed = time_at(p + kAccessedAt);
  j.modified = time_at(p + kModifiedAt);
  j.permissions = le32(p + kPermissionsAt) & 07777;
  std::size_t ranges = le32(p + kRangeCountAt);
  std::size_t path = le32(p + kPathLengthAt);
  if (ranges > kMostRanges || path > kMostPathBytes || body - kHeaderBytes < path) return std::nullopt;
  j.entry_path.assign(reinterpret_cast<const char*>(p + kHeaderBytes), path);
  std::size_t at = kHeaderBytes + path;
  for (std::size_t i = 0; i < ranges; ++i) {
    // `at` never passes `body`, as each step forward is checked first, so this difference cannot
    // wrap.
    if (body - at < kRangeHeaderBytes) return std::nullopt;
    JournalRange r;
    r.offset = le64(p + at + kRangeOffsetAt);
    std::size_t size = le32(p + at + kRangeSizeAt);
    bool with_new = (le32(p + at + kRangeFlagsAt) & kNewBytes) != 0;
    at += kRangeHeaderBytes;
    // The offset is compared first so that the subtraction cannot wrap. In a file of 1000 bytes, a
    // range of 20 at 990 is refused, since 10 are left.
    if (size > kMostRangeBytes || r.offset > j.size || j.size - r.offset < size) return std::nullopt;
    std::size_t need = with_new ? 2 * size : size;
    if (body - at < need) return std::nullopt;
    r.old_bytes.assign(p + at, p + at + size);
    if (with_new) r.new_bytes.assign(p + at + size, p + at + 2 * size);
    at += need;
    j.ranges.push_back(std::move(r));
  }
  // Bytes left over between the last range and the checksum mean another form.
  if (at != body) return std::nullopt;
  return j;
}

}  // namespace kotune
