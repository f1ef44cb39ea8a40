/*
 * Turns a VolumeProblem into the English clause that a message puts after the volume's name. The
 * fault alone picks the sentence, and the struct's other fields only fill its gaps, so whoever
 * reports a fault must have set the fields that its sentence reads. Nothing here checks that they
 * were set: a number left alone prints as 0, and a name left empty leaves a hole in most of the
 * sentences.
 */
#include "disk/volume_problem.h"

#include "base/cause_text.h"

namespace kotune {

std::string VolumeProblem::text() const {
  // Made before the switch because many of the cases print it; the others ignore it, so a fault
  // without a number may leave `value` at 0.
  std::string n = std::to_string(value);
  switch (fault) {
    case VolumeFault::none:
      return "no fault";
    case VolumeFault::read_failed:
      // The one case that reads `error`, so the errno has to be stored together with this fault.
      return cause_line("it cannot be read", error);
    case VolumeFault::truncated:
      return "the image ends before the volume does";
    case VolumeFault::not_fat:
      return "it holds no FAT boot sector";
    case VolumeFault::sector_size:
      // A `value` of 520 gives "its boot sector gives 520 bytes per sector, not a power of two
      // from 256 to 4096".
      return "its boot sector gives " + n + " bytes per sector, not a power of two from 256 to 4096";
    case VolumeFault::cluster_size:
      return "its boot sector gives " + n + " sectors per cluster, not a power of two from 1 to 128";
    case VolumeFault::no_reserved_sectors:
      return "its boot sector reserves no sector for itself";
    case VolumeFault::fat_count:
      return "its boot sector gives " + n + " FATs";
    case VolumeFault::no_sectors:
      return "its boot sector gives it no sectors";
    case VolumeFault::fat_layout:
      return "its boot sector gives a FAT size and root directory that fit no FAT type";
    case VolumeFault::beyond_volume:
      return "its boot sector gives it " + n + " bytes, more than the image has there";
    case VolumeFault::no_data:
      return "its boot sector leaves no room for a cluster behind the FATs and the root directory";
    case VolumeFault::fat_too_small:
      return "its FAT is too small for its " + n + " clusters";
    case VolumeFault::fat_type:
      return "its boot sector has the layout of one FAT type and " + n + " clusters, which make another";
    case VolumeFault::root_cluster:
      return "its root directory starts at cluster " + n + ", which the volume does not have";
    case VolumeFault::active_fat:
      return "its boot sector gives FAT " + n + " as the one in use, which the volume does not have";
    case VolumeFault::chain_loops:
      return "the chain of clusters of " + where + " loops";
    case VolumeFault::chain_leaves_volume:
      return "the chain of clusters of " + where + " leads to cluster " + n + ", which the volume does not have";
    case VolumeFault::chain_free:
      return "the chain of clusters of " + where + " leads to cluster " + n + ", which is free or bad";
    case VolumeFault::chain_short:
      return "the chain of clusters of " + where + " is shorter than its size";
    case VolumeFault::chain_long:
      return "the chain of clusters of " + where + " is longer than its size";
    case VolumeFault::size_without_chain:
      return "the size of " + where + " disagrees with its first cluster";
    case VolumeFault::directory_too_long:
      return "the directory " + where + " goes on beyond 65536 entries";
    case VolumeFault::chain_system_area:
      // `other` ends the sentence and names an area here, not a second file as it can for a
      // cross-linked cluster.
      return "the chain of clusters of " + where + " leads to cluster " + n + ", whose place would be in " + other;
    case VolumeFault::cross_linked:
      return "cluster " + n + " of " + where + " also belongs to " + other + "; nothing is written (fsck.fat or CHKDSK repairs the volume)";
    case VolumeFault::unallocated:
      // `where` may be empty here, when the bytes belong to no named file. The explicit
      // std::string gives both branches of the conditional one type and lets the literals behind
      // it be appended.
      return (where.empty() ? std::string("bytes to write") : where + "'s bytes") +
             " lie where the image has allocated nothing; nothing is written (the image is neither allocated in nor "
             "grown)";
    case VolumeFault::shared:
      return (where.empty() ? std::string("bytes to write") : where + "'s bytes") +
             " lie in clusters that a snapshot of the image shares, which a write would change too; nothing is "
             "written";
    case VolumeFault::split_files:
      return where + "'s bytes and its entry lie in more than one of the image's files, which the journal of a "
             "patch cannot keep together; nothing is written";
    case VolumeFault::fats_differ:
      // FAT 1 is the fixed side of the comparison; `other` has to name the copy, as in "FAT 2".
      return "its " + other + " disagrees with FAT 1 at the entry of cluster " + n +
             "; nothing is written (fsck.fat or CHKDSK repairs the volume)";
  }
  // Reached only by a value outside the enumerators, since each of them returns above. With no
  // default label, a compiler that checks switches over enums can point out a new fault that has
  // no sentence yet.
  return "unknown fault";
}

}  // namespace kotune
