// The journal of a patch of Ko.exe inside a disk image: it keeps the image's
// own bytes (the block's pieces where its clusters lie, the entry's time
// fields), so that putting them back needs the image alone, not its volume.
#pragma once

#include <string>

#include "disk/fat_file_system.h"
#include "rewrite/journal.h"

namespace kotune {

// The site beside the image at `image_path`, open as `image_fd` on `host`,
// whose volume is `volume`; the image's directory is held in `dir`. False,
// with the errno, when that directory cannot be opened.
bool image_journal_site(FileSystem& host, const std::string& image_path, int image_fd, FatFileSystem& volume,
                        UniqueFd& dir, JournalSite& site, int& error);

}  // namespace kotune
