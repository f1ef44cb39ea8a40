// The PC-98 floppy images' structures, field by field: D88 (also named D98,
// D77, 88D and 1DD), T98-Next's NFD in its revisions 0 and 1, Virtual98's
// FDD, and the headers that DCP/DCU and DIM put before the sectors.
// Little-endian numbers throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk/layouts.h"

namespace kotune {

// A sector's size from its ID's N: 128 << N.
constexpr std::uint64_t sector_bytes_of_n(std::uint8_t n) { return n <= 7 ? std::uint64_t{128} << n : 0; }

// D88: a header, then each track's sectors, each behind a header of its own.
namespace d88_header {
inline constexpr std::size_t kBytes = 0x2B0;
inline constexpr DiskField kName{0, 17};
inline constexpr DiskField kWriteProtect{0x1A, 1};  // 0: writable (0x10: protected)
inline constexpr DiskField kMediaType{0x1B, 1};     // 0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD
inline constexpr DiskField kDiskSize{0x1C, 4};
inline constexpr DiskField kTrackTable{0x20, 4};  // the first track's offset; 164 of them (160 in old files)
inline constexpr std::size_t kTracks = 164;
inline constexpr std::size_t kOldTracks = 160;
inline constexpr std::size_t kTrackEntryBytes = 4;
// The one-sided media: track i of the table is cylinder i.
inline constexpr std::uint8_t kMedia1D = 0x30;
inline constexpr std::uint8_t kMedia1DD = 0x40;
}  // namespace d88_header

namespace d88_sector {
inline constexpr std::size_t kBytes = 16;
inline constexpr DiskField kC{0, 1};
inline constexpr DiskField kH{1, 1};
inline constexpr DiskField kR{2, 1};
inline constexpr DiskField kN{3, 1};
inline constexpr DiskField kSectors{4, 2};   // in this sector's track
inline constexpr DiskField kDensity{6, 1};   // 0x00 double, 0x40 single, 0x01 high
inline constexpr DiskField kDeleted{7, 1};   // 0x10: a deleted-data mark
inline constexpr DiskField kStatus{8, 1};    // the controller's: 0 read well
inline constexpr DiskField kDataSize{14, 2};  // the data's bytes behind this header
}  // namespace d88_sector

// NFD: a header that holds every sector's ID, then the sectors' data in the
// order of their IDs.
namespace nfd_header {
inline constexpr DiskField kSignature{0, 15};
inline constexpr std::string_view kRevision0{"T98FDDIMAGE.R0\0", 15};
inline constexpr std::string_view kRevision1{"T98FDDIMAGE.R1\0", 15};
inline constexpr DiskField kComment{0x10, 0x100};
inline constexpr DiskField kHeaderSize{0x110, 4};  // where the data starts
inline constexpr DiskField kWriteProtect{0x114, 1};  // not 0: protected
inline constexpr DiskField kHeads{0x115, 1};
inline constexpr std::size_t kFixedBytes = 0x120;
// Revision 0: 163 tracks of 26 IDs from kFixedBytes.
inline constexpr std::size_t kR0Tracks = 163;
inline constexpr std::size_t kR0TrackSectors = 26;
// Revision 1: each track's IDs where the table of 164 offsets says (0: none).
inline constexpr DiskField kR1TrackTable{0x120, 4};
inline constexpr std::size_t kR1Tracks = 164;
inline constexpr DiskField kR1AddInfo{0x3B0, 4};
inline constexpr std::size_t kR1Bytes = 0x3C0;
}  // namespace nfd_header

// A sector's ID: revision 0's, and revision 1's, which adds kRetry before the PDA.
namespace nfd_sector {
inline constexpr std::size_t kBytes = 16;
inline constexpr DiskField kC{0, 1};  // 0xFF: no sector (revision 0)
inline constexpr DiskField kH{1, 1};
inline constexpr DiskField kR{2, 1};
inline constexpr DiskField kN{3, 1};
inline constexpr DiskField kMfm{4, 1};
inline constexpr DiskField kDdam{5, 1};    // 1: a deleted-data mark
inline constexpr DiskField kStatus{6, 1};  // the BIOS's READ DATA result: 0 read well
inline constexpr DiskField kSt0{7, 1};
inline constexpr DiskField kSt1{8, 1};
inline constexpr DiskField kSt2{9, 1};
inline constexpr DiskField kR0Pda{10, 1};    // the BIOS's device address (revision 0)
inline constexpr DiskField kR1Retry{10, 1};  // not 0: more data for it follows (revision 1)
inline constexpr DiskField kR1Pda{11, 1};
inline constexpr std::uint8_t kNoSector = 0xFF;
// ST0's interrupt code: 0 for a command that ended normally.
inline constexpr std::uint8_t kSt0Abnormal = 0xC0;
}  // namespace nfd_sector

// Revision 1: a track's IDs begin with this.
namespace nfd_track {
inline constexpr std::size_t kBytes = 16;
inline constexpr DiskField kSectors{0, 2};
inline constexpr DiskField kSpecial{2, 2};  // special-read entries after the sectors' IDs
}  // namespace nfd_track

// FDD: a fixed header with 26 IDs for each of 160 tracks, each pointing at
// its data anywhere in the file, or giving the byte it is filled with.
namespace fdd_header {
inline constexpr std::size_t kBytes = 0xC3FC;
inline constexpr DiskField kSignature{0, 6};
inline constexpr std::string_view kSignatureText = "VFD1.0";
inline constexpr DiskField kComment{8, 128};
inline constexpr DiskField kWriteProtect{0x88, 2};  // not 0: protected
inline constexpr DiskField kSpecialRead{0x8A, 2};
inline constexpr std::size_t kMapAt = 0xDC;
inline constexpr std::size_t kTracks = 160;
inline constexpr std::size_t kTrackSectors = 26;
}  // namespace fdd_header

namespace fdd_sector {
inline constexpr std::size_t kBytes = 12;
inline constexpr DiskField kC{0, 1};  // 0xFF: no sector
inline constexpr DiskField kH{1, 1};
inline constexpr DiskField kR{2, 1};
inline constexpr DiskField kN{3, 1};
inline constexpr DiskField kFill{4, 1};  // 0xFF: stored at kDataAt; else every byte of it, and not stored
inline constexpr DiskField kDdam{5, 1};  // not 0: a deleted-data mark
inline constexpr DiskField kMfm{6, 1};
inline constexpr DiskField kHighDensity{7, 1};
inline constexpr DiskField kDataAt{8, 4};
inline constexpr std::uint8_t kNoSector = 0xFF;
inline constexpr std::uint8_t kStored = 0xFF;
}  // namespace fdd_sector

// DCP/DCU: a media byte and a map of the tracks present, then the tracks in
// order, each of the media's sectors from 1.
namespace dcp_header {
inline constexpr std::size_t kBytes = 0xA2;
inline constexpr DiskField kMedia{0, 1};
inline constexpr std::size_t kTrackMapAt = 1;  // one byte a track: 1 present, 0 not
inline constexpr std::size_t kTracks = 160;
inline constexpr DiskField kAllTracks{0xA1, 1};
}  // namespace dcp_header

// DIM: the same, behind a 256-byte header with a signature.
namespace dim_header {
inline constexpr std::size_t kBytes = 0x100;
inline constexpr DiskField kMedia{0, 1};
inline constexpr std::size_t kTrackMapAt = 1;
inline constexpr std::size_t kTracks = 160;
inline constexpr DiskField kSignature{0xAB, 11};
inline constexpr std::string_view kSignatureText = "DIFC HEADER";
}  // namespace dim_header

}  // namespace kotune
