#include "disk/partition_checks.h"

namespace kotune {

namespace {

std::string span_text(std::uint64_t offset, std::uint64_t size) {
  return "at byte " + std::to_string(offset) + ", " + std::to_string(size) + " bytes";
}

bool overlap(std::uint64_t a, std::uint64_t a_size, std::uint64_t b, std::uint64_t b_size) {
  return a_size != 0 && b_size != 0 && a < b + b_size && b < a + a_size;
}

}  // namespace

std::vector<std::string> table_objections(const DiskScan& scan, const FoundVolume& chosen) {
  std::vector<std::string> lines = scan.damage;
  for (const DiskExtent& e : scan.extents) {
    if (e.where == chosen.where || !overlap(chosen.offset, chosen.size, e.offset, e.size)) continue;
    lines.push_back(chosen.where + " " + span_text(chosen.offset, chosen.size) + " overlaps " + e.where + " " +
                    span_text(e.offset, e.size));
  }
  return lines;
}

}  // namespace kotune
