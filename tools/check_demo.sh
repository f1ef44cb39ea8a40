#!/usr/bin/env bash
# tools/check_demo.sh: the README's example run, `cmake --workflow --preset
# demo`, in a fresh clone of this repository where GoogleTest cannot be found
# (CMAKE_DISABLE_FIND_PACKAGE_GTest, set in the cache before the workflow
# runs). It must build and run the example, with a note that the tests are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { printf 'check_demo: %s\n' "$*" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
git clone --quiet "$PWD" "$scratch/kotune"
cd "$scratch/kotune"

cmake -S . -B build/default -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/seed.log"
cmake --workflow --preset demo 2>&1 | tee "$scratch/demo.log"

grep -qx -- '-- GoogleTest not found: the tests are left out (on Debian: apt-get install libgtest-dev)' \
  "$scratch/demo.log" || fail "no note that the tests are left out"
grep -q -- '-- kotune exit status: 0$' "$scratch/demo.log" || fail "kotune did not succeed"
grep -qx -- '-- kodump exit status: 0' "$scratch/demo.log" || fail "kodump did not succeed"
grep -q '^EDITOR = ' "$scratch/demo.log" || fail "no configuration shown by kodump"
[ ! -e build/default/tests ] || fail "tests configured although GoogleTest was not found"
echo "demo without GoogleTest: passed"
