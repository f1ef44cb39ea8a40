#!/usr/bin/env bash
# tools/install_test_tools.sh [--ci] [--check]: installs with apt-get the
# Debian packages that the test suite (cmake --workflow --preset test) builds
# with and runs; --ci adds what the rest of .ci/run needs (the fuzzers, the
# Windows build under wine64, the package and its lintian check). --check
# installs nothing: it names the packages missing here and fails if any is
# (status 1). Each package is known by a file it brings, so the check also
# answers on a machine without dpkg.
set -euo pipefail

ci=false
check=false
for arg in "$@"; do
  case "$arg" in
    --ci) ci=true ;;
    --check) check=true ;;
    *) echo "usage: tools/install_test_tools.sh [--ci] [--check]" >&2; exit 2 ;;
  esac
done

# PACKAGE PROGRAM-OR-FILE: what the suite builds with and runs.
tests=(
  "cmake cmake"
  "g++ g++"
  "make make"
  "libgtest-dev /usr/include/gtest/gtest.h"
  "libgmock-dev /usr/include/gmock/gmock.h"
  "dosfstools mkfs.fat"
  "mtools mcopy"
  "parted parted"
  "fdisk sfdisk"
  "fusefat fusefat"
  "exfatprogs mkfs.exfat"
  "exfat-fuse mount.exfat-fuse"
  "ntfs-3g ntfs-3g"
  "fuse3 fusermount3"
  "acl setfacl"
  "attr setfattr"
  "libcap2-bin setcap"
  "groff-base groff"
  "vim vim"
  "emacs-nox emacs"
  "tmux tmux"
  "bash-completion /usr/share/bash-completion/bash_completion"
  "qemu-utils qemu-img"
  "mame-tools chdman"
)
# What the rest of .ci/run needs.
ci_only=(
  "git git"
  "dpkg-dev dpkg-shlibdeps"
  "clang clang++-14"
  "libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a"
  "g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix"
  "wine64 /usr/lib/wine/wine64"
  "googletest /usr/src/googletest/CMakeLists.txt"
  "lintian lintian"
)
wanted=("${tests[@]}")
if $ci; then wanted+=("${ci_only[@]}"); fi

# The test runs look in the sbin folders too.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
present() {
  case "$1" in
    /*) compgen -G "$1" >/dev/null ;;
    *) command -v "$1" >/dev/null ;;
  esac
}

missing=()
for entry in "${wanted[@]}"; do
  read -r package probe <<<"$entry"
  present "$probe" || missing+=("$package")
done

if [ "${#missing[@]}" -eq 0 ]; then
  $check && echo "tools/install_test_tools.sh: everything the tests run is installed"
  exit 0
fi
if $check; then
  echo "Not installed here, so their tests skip: ${missing[*]} (tools/install_test_tools.sh installs them)"
  exit 1
fi
if ! command -v apt-get >/dev/null; then
  echo "tools/install_test_tools.sh: no apt-get here; install these Debian packages' counterparts: ${missing[*]}" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" != 0 ]; then sudo=(sudo); fi
echo "tools/install_test_tools.sh: installing ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
