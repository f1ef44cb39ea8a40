// The steps of a rewrite of Ko.exe at which the tests make a call go wrong,
// told by what is done then rather than by the number of the call.
#pragma once

#include <string>

#include "support/faulty_file_system.h"

namespace kotune::test {

// The rewrite opens Ko.exe for writing, in the directory held since the load.
Moment opening_for_writing();
// The copy into the temporary file reads Ko.exe's first byte (with `after`
// opening_for_writing: the load reads only the file's second half).
Moment copy_reads_the_start();
// A call of the kind on the temporary file.
Moment on_temporary_file(Call call);
// The temporary file is given Ko.exe's owner and group, or its group alone.
Moment owner_given();
Moment group_alone_given();
// The temporary file is renamed onto Ko.exe.
Moment renaming_onto_ko_exe();
// Ko.exe's status is looked up by name (with `after` the rename: the time check).
Moment looking_up_ko_exe();
// Ko.exe's times are set through a descriptor: by the patch in place.
Moment setting_ko_exe_times();
// Bytes are written into Ko.exe itself: the patch in place, or its undo.
Moment patching_ko_exe();

}  // namespace kotune::test
