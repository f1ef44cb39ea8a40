/*
 * Builds predicates that pick out one step of a rewrite from a call's kind, the file it names and,
 * where those leave doubt, an argument. The arguments are compared as text, so numbers are turned
 * into strings first.
 */
#include "support/rewrite_moments.h"

#include "rewrite/temp_file.h"

namespace kotune::test {

namespace {

constexpr const char* kKoExe = "Ko.exe";

// The temporary file, as it is named once made.
bool temporary(const MadeCall& m) { return is_temporary_name(m.file); }

}  // namespace

Moment opening_for_writing() {
  return [](const MadeCall& m) { return m.call == Call::open_at && m.file == kKoExe && m.args.at(0) == "read_write"; };
}

Moment copy_reads_the_start() {
  return [](const MadeCall& m) { return m.call == Call::pread && m.file == kKoExe && m.args.at(2) == "0"; };
}

Moment on_temporary_file(Call call) {
  return [call](const MadeCall& m) { return m.call == call && temporary(m); };
}

// An fchown whose user argument is kSameId leaves the owner alone; this matches the others,
// group_alone_given just those, so no call satisfies both.
Moment owner_given() {
  return [](const MadeCall& m) {
    return m.call == Call::fchown && temporary(m) && m.args.at(1) != std::to_string(kSameId);
  };
}

Moment group_alone_given() {
  return [](const MadeCall& m) {
    return m.call == Call::fchown && temporary(m) && m.args.at(1) == std::to_string(kSameId);
  };
}

Moment renaming_onto_ko_exe() { return call_on(Call::rename_at, kKoExe); }

Moment looking_up_ko_exe() { return call_on(Call::stat_at, kKoExe); }

Moment setting_ko_exe_times() { return call_on(Call::set_times, kKoExe); }

Moment patching_ko_exe() { return call_on(Call::pwrite, kKoExe); }

}  // namespace kotune::test
