// What the rewrite tests share where POSIX is: an unprivileged user to run
// as, and a file's status and resolved name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>

#include "support/rewrite_runs.h"

namespace kotune::test {

// The user an unprivileged child runs as, and its group.
inline constexpr uid_t kNobody = 65534;

struct stat stat_of(const std::string& path, bool follow = true);

// Makes this (child) process an unprivileged user, so that permission bits
// count (CI runs as root); a process that is not root already is one. With
// `group`, the user is also a member of that group.
bool become_unprivileged(gid_t group = kNobody);

// Whether an unprivileged child can get into `dir` at all.
bool unprivileged_reaches(const std::string& dir);

// Hands a file to the user the unprivileged child runs as.
void give_to_unprivileged(const std::string& path);

// Every line of standard error in the usual form, and each giving the cause `error`.
::testing::AssertionResult says_why(const std::string& err, int error);

// The path with its links and dots resolved, as the run names files.
std::string resolved(const std::string& path);

}  // namespace kotune::test
