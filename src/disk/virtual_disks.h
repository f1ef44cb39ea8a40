// The disks of virtual machines that grow as they fill: dynamic VHD,
// VirtualBox's VDI, VMware's monolithic sparse VMDK and QEMU's qcow2, each
// told by its own header and mapped through its tables.
#pragma once

#include <string>

#include "disk/containers.h"
#include "disk/image_reader.h"

namespace kotune {

// Whether the file is one of them (`found`); when it is, the container
// with the disk's map (true), or why it cannot be used (false, `error`):
// tables that point outside the file or at one another, a parent it builds
// on, data held compressed or encrypted, and the like.
bool find_virtual_disk(const ImageReader& file, Container& out, bool& found, std::string& error);

}  // namespace kotune
