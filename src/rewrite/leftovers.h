// The temporary files that killed runs left beside a file, told from anything
// else that merely looks like one.
#pragma once

#include <string>
#include <vector>

#include "files/file_identity.h"
#include "rewrite/patched_copy.h"
#include "rewrite/write_report.h"
#include "platform/file_system.h"

namespace kotune {

// Of the directory's entries `names`, removes those that a killed run left:
// of the temporary files' form, regular, of one link, writable by its owner,
// owned by the owner of `own` (the temporary file this run just made) or by
// the file's (a killed run had given its copy that one), that
// no run holds locked, no longer than the file of `contents` and holding its
// bytes (the patch's place aside). Every other entry whose name begins as
// theirs is left alone and named, once.
void remove_leftovers(FileSystem& fs, const FileIdentity& id, const std::vector<std::string>& names,
                      const FileStat& own, const PatchedCopy& contents, WriteReport& report);

}  // namespace kotune
