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
// with the errno, when that directory cannot be opened. A disk kept in the
// files beside the image too (`others`, named `other_names` in its folder)
// has the journal beside the one that holds the patch's bytes: the site's
// name is set as the patch is described, and a patch whose ranges lie in
// two files is refused (EXDEV; the volume refuses to open such a file for
// writing first).
bool image_journal_site(FileSystem& host, const std::string& image_path, int image_fd, FatFileSystem& volume,
                        UniqueFd& dir, JournalSite& site, int& error,
                        const std::vector<ImageFile>& others = {}, const std::vector<std::string>& other_names = {});

}  // namespace kotune
