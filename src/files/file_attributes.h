// A file's extended attributes, its access ACL and file capability among them
// (system.posix_acl_access, security.capability), carried over to the file
// that replaces it, exactly: none more, none less, none other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kotune {

struct Attribute {
  std::string name;
  std::vector<std::uint8_t> value;

  bool operator==(const Attribute&) const = default;
};

// The open file's attributes that the caller may see, by name; none where
// its file system keeps none, unless `must_list`: then its errno.
Result<std::vector<Attribute>> read_attributes(FileSystem& fs, int fd, bool must_list = false);

enum class AttributesGiven {
  all,      // the file has exactly the attributes asked for
  refused,  // one cannot be set or removed here (`name`), or does not stay as set
  failed,   // a call failed otherwise
};

struct AttributeCopy {
  AttributesGiven outcome = AttributesGiven::all;
  int error = 0;     // the call's errno; 0 when the attribute did not stay as set
  std::string name;  // the attribute concerned, when refused
};

// Gives the open file `fd` exactly the attributes `wanted`: removes those it
// has beyond them (an ACL that a default ACL of its directory gave it), sets
// the others, and reads them all back. `wanted` is in read_attributes' order.
AttributeCopy give_attributes(FileSystem& fs, int fd, const std::vector<Attribute>& wanted);

}  // namespace kotune
