// The volume's sectors out of a floppy image's list, by their C/H/R.
#include <algorithm>
#include <map>
#include <tuple>

#include "disk/floppy_images.h"
#include "disk/layouts.h"

namespace kotune {

namespace {

namespace boot = fat_boot_sector;

std::string chr_text(std::uint32_t c, std::uint32_t h, std::uint32_t r) {
  return "C " + std::to_string(c) + ", H " + std::to_string(h) + ", R " + std::to_string(r);
}

using Chr = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

// A range of the file: a sector's data (`lba`) or, with none, a structure.
struct Placed {
  // `at` and `size` are bytes of the image file, while `lba` counts the volume's sectors from 0.
  std::uint64_t at, size;
  std::optional<std::uint64_t> lba;
};

}  // namespace

// Indexes the listing by ID, takes the geometry from the boot sector, then looks up each sector of
// the volume in LBA order and finally checks that their places in the file do not overlap. The
// first failure ends it with `error` set, and `out` is assigned only after the last check, so a
// refusal leaves it as it was.
bool map_floppy_volume(const ImageReader& reader, const FloppyListing& listing, FloppyImage& out, std::string& error) {
  const std::string kind(floppy_name(listing.kind));
  std::map<Chr, std::vector<const FloppySector*>> by_id;
  // Sectors with the same ID share one entry, so duplicates can be counted later. The pointers
  // lead into listing.sectors, which must not change while they are in use.
  for (const FloppySector& s : listing.sectors) by_id[{s.c, s.h, s.r}].push_back(&s);

  // Every sector the volume needs, checked the same way; the boot sector first.
  auto usable = [&](std::uint32_t c, std::uint32_t h, std::uint32_t r, const FloppySector*& found) {
    // The range test comes before the casts: cut to eight bits, C 256 would become 0 and find
    // another sector.
    auto it = c <= 0xFF && h <= 0xFF && r <= 0xFF ? by_id.find({static_cast<std::uint8_t>(c),
                                                                 static_cast<std::uint8_t>(h),
                                                                 static_cast<std::uint8_t>(r)})
                                                  : by_id.end();
    if (it == by_id.end()) {
      error = "the " + kind + " holds no sector " + chr_text(c, h, r) + ", which the volume needs";
      return false;
    }
    if (it->second.size() > 1) {
      error = "the " + kind + " holds sector " + chr_text(c, h, r) + " " + std::to_string(it->second.size()) +
              " times; which of them a drive reads is not certain";
      return false;
    }
    found = it->second.front();
    if (found->cylinder != c || found->head != h) {
      error = "the " + kind + " stores sector " + chr_text(c, h, r) + " on the track of cylinder " +
              std::to_string(found->cylinder) + ", head " + std::to_string(found->head) +
              ", where a drive does not look for it";
      return false;
    }
    // A fault counts only here, when the volume asks for the sector; a faulty or duplicate sector
    // outside the volume does not stop the image from being used.
    if (!found->fault.empty()) {
      error = "sector " + chr_text(c, h, r) + " of the " + kind + " has " + found->fault;
      return false;
    }
    return true;
  };

  const FloppySector* first = nullptr;
  if (!usable(0, 0, 1, first)) return false;
  // A sector kept only as a fill byte has no bytes in the file to read, and the size test keeps
  // the read below within the sector's own data.
  if (!first->file_at || first->size < boot::kFat16Bytes) {
    error = "the " + kind + "'s first sector (C 0, H 0, R 1) holds no FAT boot sector";
    return false;
  }
  std::vector<std::uint8_t> bpb;
  VolumeProblem problem;
  if (!reader.read(*first->file_at, boot::kFat16Bytes, bpb, problem)) {
    error = problem.text();
    return false;
  }
  std::uint64_t sector_size = get_field(bpb.data(), boot::kSectorSize);
  std::uint64_t spt = get_field(bpb.data(), boot::kSecsTrack);
  std::uint64_t heads = get_field(bpb.data(), boot::kHeads);
  std::uint64_t total = get_field(bpb.data(), boot::kSectors);
  // The first count is zero when the volume gives its total in the other field instead.
  if (total == 0) total = get_field(bpb.data(), boot::kTotalSect);
  // The zero tests stand before the division and guard it. The last sector's cylinder must fit an
  // ID's byte: 1232 sectors with 8 a track and 2 heads give 1231 / 16 = 76. This also bounds the
  // loop below to 256 * 255 * 255 sectors.
  if (sector_size != first->size || spt == 0 || spt > 0xFF || heads == 0 || heads > 0xFF || total == 0 ||
      (total - 1) / (spt * heads) > 0xFF) {
    error = "the boot sector of the " + kind + " gives no floppy's layout (" + std::to_string(sector_size) +
            "-byte sectors, " + std::to_string(spt) + " a track, " + std::to_string(heads) + " heads, " +
            std::to_string(total) + " sectors) that fits its first sector of " + std::to_string(first->size) +
            " bytes";
    return false;
  }

  std::vector<Placed> placed;
  DiskMap map;
  for (std::uint64_t lba = 0; lba < total; ++lba) {
    // Sectors run along a track, then over the heads, then to the next cylinder, with R counted
    // from 1. With 8 a track and 2 heads, LBA 21 is C 1, H 0, R 6.
    auto c = static_cast<std::uint32_t>(lba / (spt * heads));
    auto h = static_cast<std::uint32_t>(lba / spt % heads);
    auto r = static_cast<std::uint32_t>(lba % spt + 1);
    const FloppySector* s = nullptr;
    if (!usable(c, h, r, s)) return false;
    if (s->size != sector_size) {
      error = "sector " + chr_text(c, h, r) + " of the " + kind + " holds " + std::to_string(s->size) +
              " bytes; the boot sector gives " + std::to_string(sector_size) + "-byte sectors";
      return false;
    }
    if (s->file_at) {
      // The place is compared first, so the subtraction cannot wrap, and no sum of place and size
      // is formed that could overflow.
      if (*s->file_at > reader.file_size() || sector_size > reader.file_size() - *s->file_at) {
        error = "sector " + chr_text(c, h, r) + " of the " + kind + " lies beyond the file's end (truncated?)";
        return false;
      }
      placed.push_back({*s->file_at, sector_size, lba});
    }
    // A sector without a place still takes its range of the disk, with its fill byte to stand for
    // the data.
    map.add({lba * sector_size, sector_size, s->file_at, s->fill});
  }
  // Sorted by place, no sector's range may begin before the ranges so far end.
  for (const auto& [at, size] : listing.structures) placed.push_back({at, size, std::nullopt});
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
  // Keeps the range that ends last, not merely the previous one: with structures at 0 to 999 and
  // 100 to 199, a sector at 500 clears the second but still lies in the first.
  const Placed* furthest = nullptr;
  for (const Placed& next : placed) {
    // Two structures may overlap, so at least one side must be a sector; that also means one of
    // the two has the LBA used in the message. Ranges that only touch pass.
    if (furthest && next.at < furthest->at + furthest->size && (next.lba || furthest->lba)) {
      std::uint64_t lba = next.lba ? *next.lba : *furthest->lba;
      bool both = next.lba && furthest->lba;
      error = "sector " + chr_text(static_cast<std::uint32_t>(lba / (spt * heads)),
                                   static_cast<std::uint32_t>(lba / spt % heads),
                                   static_cast<std::uint32_t>(lba % spt + 1)) +
              " of the " + kind + " lies over " + (both ? "another sector's bytes" : "the image's own structures") +
              ", so a write to it would change both";
      return false;
    }
    if (!furthest || next.at + next.size > furthest->at + furthest->size) furthest = &next;
  }
  out.kind = listing.kind;
  out.write_protected = listing.write_protected;
  out.map = std::move(map);
  out.geometry = {static_cast<std::uint32_t>(heads), static_cast<std::uint32_t>(spt),
                  static_cast<std::uint32_t>(sector_size)};
  return true;
}

}  // namespace kotune
