// --list, for kodump and kotune: what each disk image holds, so that a user
// finds which of several keep a Ko.exe. Nothing is written, and no lock taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "diag/error_log.h"
#include "platform/file_system.h"

namespace kotune {

// Exit statuses, alike in both programs, as grep's.
inline constexpr int kListFound = 0;   // some image holds a Ko.exe with a block
inline constexpr int kListNone = 1;    // every image was read, and none does
inline constexpr int kListFailed = 2;  // none does, and an image could not be read

struct ListOptions {
  FileSystem* host = &real_file_system();
  std::string base_dir = ".";  // where relative image names are looked up
  // Names and labels in the volumes, code page 932, are shown in the
  // console's encoding, as --image=IMAGE::DIR takes them back.
  Encoding encoding = Encoding::cp932;
};

// Lists `images` on `out`: for each its container, its volumes as
// --partition numbers them, and every Ko.exe in them with its size, date and
// time, its block and its commands, and the --image that reaches it. What
// cannot be read goes to `log`, and the listing goes on.
int list_images(const std::vector<std::string>& images, const ListOptions& options, Sink& out, ErrorLog& log);

// kodump --list-folders: the folders of DIR in the volume of `image`
// (IMAGE[::DIR] as --image takes it, --partition as given), one a line.
bool list_folders(const std::string& image, const std::optional<std::string>& partition, const ListOptions& options,
                  Sink& out, ErrorLog& log);

}  // namespace kotune
