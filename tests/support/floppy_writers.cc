/*
 * Builds a floppy image in one of six formats from a raw image, for tests that need to know where
 * each sector ended up. write_floppy picks the writer. The D88, NFD and FDD writers take their
 * sectors from tracks_of, which settles order and damage, while write_dump copies the raw bytes in
 * disk order. Each writer notes in `placed` the offset of a sector's data as it appends it, so
 * header sizes and the offsets must agree. raw_view goes the other way and puts the raw image
 * together again from those notes.
 */
#include "support/floppy_writers.h"

#include <algorithm>
#include <stdexcept>

#include "disk/floppy_layouts.h"

namespace kotune::test {

namespace {

// One sector as a track stores it: c and h count from 0, r from 1, and lba is its index in the raw
// image. n is the size code that goes into the sector's ID.
struct Placed {
  std::uint32_t c, h, r;
  std::uint64_t lba;
  std::uint8_t n;
  bool damaged;
};

// Takes the smallest code whose sector size is at least `size`, so a size between two codes gets
// the larger one.
std::uint8_t n_of(std::uint32_t size) {
  std::uint8_t n = 0;
  while (sector_bytes_of_n(n) < size) ++n;
  return n;
}

// Each track's sectors in the order they are stored, with the damage done.
std::vector<std::vector<Placed>> tracks_of(const RawFloppy& raw, const FloppyOptions& options) {
  // Indexed by cylinder * heads + head, so the two sides of a cylinder are neighbours.
  std::vector<std::vector<Placed>> tracks(std::size_t{raw.cylinders} * raw.heads);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    for (std::uint32_t i = 0; i < raw.sectors; ++i) {
      // With 2 heads and 8 sectors, t = 3 and i = 2 give lba 26, which is cylinder 1, head 1, r 3.
      std::uint64_t lba = t * raw.sectors + i;
      bool damaged = options.damage != Damage::none && lba == options.damaged_sector;
      Placed p{static_cast<std::uint32_t>(t / raw.heads), static_cast<std::uint32_t>(t % raw.heads), i + 1, lba,
               n_of(raw.sector_size), damaged};
      if (damaged && options.damage == Damage::missing) continue;
      tracks[t].push_back(p);
      // Both copies carry the same lba and the damaged mark, so a writer that notes offsets by lba
      // keeps that of the copy it writes last.
      if (damaged && options.damage == Damage::duplicated) tracks[t].push_back(p);
    }
    // Turns round only the sectors within a track; `tracks` itself stays indexed by track number,
    // and a writer that wants the tracks in another order sees to that itself.
    if (options.out_of_order) std::reverse(tracks[t].begin(), tracks[t].end());
  }
  return tracks;
}

// The raw image must hold all the sectors its geometry promises: substr throws when the start lies
// past the end and gives a short string when only part of the sector is there.
std::string sector_data(const RawFloppy& raw, std::uint64_t lba) {
  return raw.bytes.substr(static_cast<std::size_t>(lba * raw.sector_size), raw.sector_size);
}

// The data a damaged sector stores: half of it, when it is to be odd-sized.
std::string stored_data(const RawFloppy& raw, const Placed& p, const FloppyOptions& options) {
  std::string data = sector_data(raw, p.lba);
  if (p.damaged && options.damage == Damage::odd_sized) data.resize(data.size() / 2);
  return data;
}

// `at` is where the record begins and the field's own offset is added to it. The string does not
// grow here, so it must already be long enough for the field.
void set(std::string& bytes, std::size_t at, DiskField field, std::uint64_t value) {
  set_field(bytes.data() + at, field, value);
}

WrittenFloppy write_d88(const RawFloppy& raw, const FloppyOptions& options) {
  namespace hd = d88_header;
  namespace sec = d88_sector;
  // One entry for each whole sector of the raw image, at first without a place and with fill 0. A
  // sector left out as missing stays that way, and raw_view gives zeros for it.
  WrittenFloppy out{std::string(hd::kBytes, '\0'), std::vector<std::optional<std::uint64_t>>(raw.bytes.size() / raw.sector_size),
                    std::vector<std::uint8_t>(raw.bytes.size() / raw.sector_size)};
  out.bytes.replace(hd::kName.at, 6, "KOTUNE");
  set(out.bytes, 0, hd::kMediaType, 0x20);
  if (options.damage == Damage::write_protected) set(out.bytes, 0, hd::kWriteProtect, 0x10);
  std::vector<std::vector<Placed>> tracks = tracks_of(raw, options);
  std::vector<std::size_t> order(tracks.size());
  for (std::size_t t = 0; t < order.size(); ++t) order[t] = options.out_of_order ? order.size() - 1 - t : t;
  // Each track's table entry is the file's length just before its sectors are appended. The entry
  // goes by track number, so the table holds true when the tracks are stored from last to first.
  for (std::size_t t : order) {
    set(out.bytes, 0, DiskField{hd::kTrackTable.at + 4 * t, 4}, out.bytes.size());
    for (const Placed& p : tracks[t]) {
      std::string header(sec::kBytes, '\0');
      // An odd-sized sector keeps its n here; only the data size in its header tells that half the
      // data is stored.
      std::string data = stored_data(raw, p, options);
      set(header, 0, sec::kC, p.c);
      set(header, 0, sec::kH, p.h);
      set(header, 0, sec::kR, p.r);
      set(header, 0, sec::kN, p.n);
      set(header, 0, sec::kSectors, tracks[t].size());
      set(header, 0, sec::kDataSize, data.size());
      if (p.damaged && options.damage == Damage::error_status) set(header, 0, sec::kStatus, 0xB0);
      out.bytes += header;
      // Taken after the header and before the data, so that it points at the data itself.
      out.placed[p.lba] = out.bytes.size();
      out.bytes += data;
    }
  }
  set(out.bytes, 0, hd::kDiskSize, out.bytes.size());
  return out;
}

// An NFD sector's ID.
std::string nfd_id(const Placed& p, const FloppyOptions& options, std::uint8_t pda, bool r1) {
  namespace sec = nfd_sector;
  // Unlike D88, the ID gets a lower n for an odd-sized sector, to go with the halved data.
  std::string id(sec::kBytes, '\0');
  set(id, 0, sec::kC, p.c);
  set(id, 0, sec::kH, p.h);
  set(id, 0, sec::kR, p.r);
  set(id, 0, sec::kN, p.damaged && options.damage == Damage::odd_sized ? p.n - 1 : p.n);
  set(id, 0, sec::kMfm, 1);
  if (p.damaged && options.damage == Damage::error_status) set(id, 0, sec::kStatus, 0xB0);
  set(id, 0, r1 ? sec::kR1Pda : sec::kR0Pda, pda);
  return id;
}

WrittenFloppy write_nfd(const RawFloppy& raw, const FloppyOptions& options, bool r1) {
  namespace hd = nfd_header;
  namespace sec = nfd_sector;
  std::uint8_t pda = raw.sector_size == 1024 ? 0x90 : 0x30;
  std::vector<std::vector<Placed>> tracks = tracks_of(raw, options);
  // R0 has a table of fixed size, made in full here and filled in place. R1 starts with its fixed
  // part only and grows by a record for each track.
  std::string header(r1 ? hd::kR1Bytes : hd::kFixedBytes + sec::kBytes * hd::kR0Tracks * hd::kR0TrackSectors + 16,
                     '\0');
  header.replace(0, 15, r1 ? hd::kRevision1 : hd::kRevision0);
  set(header, 0, hd::kHeads, raw.heads);
  if (options.damage == Damage::write_protected) set(header, 0, hd::kWriteProtect, 1);
  if (r1) {
    std::vector<std::size_t> order(tracks.size());
    for (std::size_t t = 0; t < order.size(); ++t) order[t] = options.out_of_order ? order.size() - 1 - t : t;
    // As in D88, the table entry for track t is the header's length before that track's record is
    // added, whatever order the records come in.
    for (std::size_t t : order) {
      set(header, 0, DiskField{hd::kR1TrackTable.at + 4 * t, 4}, header.size());
      std::string track(nfd_track::kBytes, '\0');
      set(track, 0, nfd_track::kSectors, tracks[t].size());
      header += track;
      for (const Placed& p : tracks[t]) header += nfd_id(p, options, pda, true);
    }
  } else {
    // R0 goes through every slot of the table, also those beyond the disk's tracks or a track's
    // sectors; these are marked as holding no sector.
    for (std::size_t t = 0; t < hd::kR0Tracks; ++t) {
      for (std::size_t i = 0; i < hd::kR0TrackSectors; ++i) {
        std::size_t at = hd::kFixedBytes + sec::kBytes * (t * hd::kR0TrackSectors + i);
        if (t < tracks.size() && i < tracks[t].size()) {
          header.replace(at, sec::kBytes, nfd_id(tracks[t][i], options, pda, false));
        } else {
          header[at] = static_cast<char>(sec::kNoSector);
        }
      }
    }
  }
  set(header, 0, hd::kHeaderSize, header.size());
  // The header must have its full length by now, since the offsets noted below count from the
  // start of the file.
  WrittenFloppy out{header, std::vector<std::optional<std::uint64_t>>(raw.bytes.size() / raw.sector_size),
                    std::vector<std::uint8_t>(raw.bytes.size() / raw.sector_size)};
  // The data goes by track number even when the R1 records do not; within a track it follows the
  // order of the IDs.
  for (const std::vector<Placed>& track : tracks) {
    for (const Placed& p : track) {
      out.placed[p.lba] = out.bytes.size();
      out.bytes += stored_data(raw, p, options);
    }
  }
  return out;
}

WrittenFloppy write_fdd(const RawFloppy& raw, const FloppyOptions& options) {
  namespace hd = fdd_header;
  namespace sec = fdd_sector;
  std::string header(hd::kBytes, '\0');
  header.replace(0, 7, "VFD1.00");
  set(header, 0, hd::kSpecialRead, 0xFFFF);
  if (options.damage == Damage::write_protected) set(header, 0, hd::kWriteProtect, 1);
  // Every slot starts as an empty entry of twelve bytes. That must equal sec::kBytes, or replace
  // would change the header's length and shift the slots after it.
  for (std::size_t slot = 0; slot < hd::kTracks * hd::kTrackSectors; ++slot) {
    std::size_t at = hd::kMapAt + sec::kBytes * slot;
    header.replace(at, sec::kBytes, std::string(4, '\xFF') + std::string(4, '\0') + std::string(4, '\xFF'));
  }
  WrittenFloppy out{header, std::vector<std::optional<std::uint64_t>>(raw.bytes.size() / raw.sector_size),
                    std::vector<std::uint8_t>(raw.bytes.size() / raw.sector_size)};
  std::vector<std::vector<Placed>> tracks = tracks_of(raw, options);
  // The data in the reverse of the map's order when out of order.
  std::vector<std::pair<std::size_t, const Placed*>> slots;
  // The slot number stays with its sector, so the list can be reversed without changing which map
  // entry describes it. The pointers lead into `tracks`, which must not change while they are
  // used.
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    for (std::size_t i = 0; i < tracks[t].size(); ++i) slots.emplace_back(t * hd::kTrackSectors + i, &tracks[t][i]);
  }
  if (options.out_of_order) std::reverse(slots.begin(), slots.end());
  for (const auto& [slot, p] : slots) {
    std::string id(sec::kBytes, '\0');
    std::string data = stored_data(raw, *p, options);
    set(id, 0, sec::kC, p->c);
    set(id, 0, sec::kH, p->h);
    set(id, 0, sec::kR, p->r);
    set(id, 0, sec::kN, p->damaged && options.damage == Damage::odd_sized ? p->n - 1 : p->n);
    set(id, 0, sec::kMfm, 1);
    set(id, 0, sec::kHighDensity, 1);
    if (p->damaged && options.damage == Damage::error_status) set(id, 0, sec::kDdam, 1);
    // Without `like`, a sector is kept as its fill byte when all its bytes are equal, except when
    // they are 0xFF: that one is stored in full. With `like`, the earlier image decides, and it
    // must have an entry for this lba.
    bool uniform = options.like ? !options.like->placed[p->lba]
                                : std::all_of(data.begin(), data.end(), [&](char b) { return b == data[0]; }) &&
                                      data[0] != '\xFF';
    if (uniform) {
      // The sector may hold mixed bytes by now, so the fill comes from the earlier image and not
      // from the data.
      if (options.like) data[0] = static_cast<char>(options.like->fills[p->lba]);
      set(id, 0, sec::kFill, static_cast<std::uint8_t>(data[0]));
      set(id, 0, sec::kDataAt, 0xFFFFFFFF);
      out.fills[p->lba] = static_cast<std::uint8_t>(data[0]);
    } else {
      set(id, 0, sec::kFill, sec::kStored);
      set(id, 0, sec::kDataAt, out.bytes.size());
      out.placed[p->lba] = out.bytes.size();
      out.bytes += data;
    }
    // The entry replaces one of the same length, so the offsets already noted stay right.
    out.bytes.replace(hd::kMapAt + sec::kBytes * slot, sec::kBytes, id);
  }
  return out;
}

// The sectors follow the header in disk order whatever out_of_order says, and of the kinds of
// damage only `missing` and, through it, damaged_sector have an effect.
WrittenFloppy write_dump(const RawFloppy& raw, const FloppyOptions& options, bool dim) {
  std::size_t header_bytes = dim ? dim_header::kBytes : dcp_header::kBytes;
  std::string header(header_bytes, '\0');
  bool big = raw.sector_size == 1024;
  header[0] = static_cast<char>(dim ? (big ? 0x00 : 0x09) : (big ? 0x01 : 0x03));
  std::size_t tracks = std::size_t{raw.cylinders} * raw.heads;
  for (std::size_t t = 0; t < tracks; ++t) header[1 + t] = 1;
  std::string data = raw.bytes;
  // One past the last track stands for no track gone.
  std::size_t gone = tracks;
  if (options.damage == Damage::missing) {
    // The track left out of the file as well as the map.
    gone = static_cast<std::size_t>(options.damaged_sector / raw.sectors);
    header[1 + gone] = 0;
    // The whole track of the damaged sector goes: with 8 sectors of 1024 bytes, sector 26 is on
    // track 3, and bytes 24576 to 32767 are cut out.
    std::size_t track_bytes = std::size_t{raw.sectors} * raw.sector_size;
    data.erase(gone * track_bytes, track_bytes);
  }
  if (dim) {
    header.replace(dim_header::kSignature.at, 13, "DIFC HEADER  ");
  } else {
    header[dcp_header::kAllTracks.at] = 1;
  }
  WrittenFloppy out{header + data, std::vector<std::optional<std::uint64_t>>(raw.bytes.size() / raw.sector_size),
                    std::vector<std::uint8_t>(raw.bytes.size() / raw.sector_size)};
  for (std::size_t lba = 0; lba < out.placed.size(); ++lba) {
    std::size_t track = lba / raw.sectors;
    // Tracks after the gone one move down by a track: with track 3 gone, sector 32 is stored as
    // the 24th from 0. The gone track's own sectors keep no place.
    std::size_t stored = track > gone ? lba - raw.sectors : lba;
    if (track != gone) out.placed[lba] = header_bytes + stored * raw.sector_size;
  }
  return out;
}

}  // namespace

WrittenFloppy write_floppy(FloppyFormat format, const RawFloppy& raw, const FloppyOptions& options) {
  switch (format) {
    case FloppyFormat::d88: return write_d88(raw, options);
    case FloppyFormat::nfd_r0: return write_nfd(raw, options, false);
    case FloppyFormat::nfd_r1: return write_nfd(raw, options, true);
    case FloppyFormat::fdd: return write_fdd(raw, options);
    case FloppyFormat::dcp: return write_dump(raw, options, false);
    case FloppyFormat::dim: return write_dump(raw, options, true);
  }
  // Reached only by a value outside the enumeration, as every format returns above.
  throw std::logic_error("no such floppy format");
}

// Reads from `bytes` and not from written.bytes, so the placements can be used on a copy of the
// image that has changed since, as long as its layout has not.
std::string raw_view(const WrittenFloppy& written, std::uint32_t sector_size, const std::string& bytes) {
  std::string raw;
  for (std::size_t i = 0; i < written.placed.size(); ++i) {
    const std::optional<std::uint64_t>& at = written.placed[i];
    raw += at ? bytes.substr(static_cast<std::size_t>(*at), sector_size)
              : std::string(sector_size, static_cast<char>(written.fills[i]));
  }
  return raw;
}

// Both NFD revisions share one name, and DCP goes by "dcx" here though its files end in "dcp".
const char* floptool_format(FloppyFormat format) {
  switch (format) {
    case FloppyFormat::d88: return "d88";
    case FloppyFormat::nfd_r0:
    case FloppyFormat::nfd_r1: return "nfd";
    case FloppyFormat::fdd: return "fdd";
    case FloppyFormat::dcp: return "dcx";
    case FloppyFormat::dim: return "dim";
  }
  return "";
}

const char* floppy_extension(FloppyFormat format) {
  switch (format) {
    case FloppyFormat::d88: return "d88";
    case FloppyFormat::nfd_r0:
    case FloppyFormat::nfd_r1: return "nfd";
    case FloppyFormat::fdd: return "fdd";
    case FloppyFormat::dcp: return "dcp";
    case FloppyFormat::dim: return "dim";
  }
  return "";
}

}  // namespace kotune::test
