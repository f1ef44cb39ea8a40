#!/usr/bin/env bash
# tools/check_package.sh: builds the Debian package (the "package" workflow
# preset), checks its fields and contents, has lintian check it (any error or
# warning fails), checks where its maintainer comes from, installs it with dpkg
# into a scratch root, runs the installed programs and loads the installed
# completions, and removes the package again. Needs root (for dpkg -i),
# dpkg-dev and lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
log() { printf '== %s\n' "$*"; }
fail() { printf 'check_package: %s\n' "$*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "dpkg -i needs root"

cmake --workflow --preset package
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)"
arch="$(dpkg --print-architecture)"
# The first Debian revision of the version.
deb="build/release/kotune_${version}-1_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"

log "fields of $deb"
for field in Package Version Architecture Section Maintainer Description Depends; do
  printf '%s: %s\n' "$field" "$(dpkg-deb --field "$deb" "$field" | head -n 1)"
done
[ "$(dpkg-deb --field "$deb" Package Version Architecture Section)" = "Package: kotune
Version: $version-1
Architecture: $arch
Section: utils" ] || fail "unexpected package fields"
[ -n "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "no maintainer"
# dpkg-shlibdeps fills in the C library that dynamically linked programs
# load; linked statically (KOTUNE_STATIC, as the release preset has it) they
# need no package at all.
depends="$(dpkg-deb --field "$deb" Depends)"
if readelf -d build/release/kotune build/release/kodump | grep -q '(NEEDED)'; then
  printf '%s\n' "$depends" | grep -q '^libc6 (>= [0-9.]*)' || fail "Depends lacks libc6"
else
  [ -z "$depends" ] || fail "statically linked, yet Depends: $depends"
fi

log "contents of $deb"
dpkg-deb --contents "$deb"
contents="$(dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }')"
expected="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/kodump
-rwxr-xr-x root/root ./usr/bin/kotune
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/kodump
-rw-r--r-- root/root ./usr/share/bash-completion/completions/kotune
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/kotune/
-rw-r--r-- root/root ./usr/share/doc/kotune/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/kotune/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/kotune/copyright
drwxr-xr-x root/root ./usr/share/doc/kotune/docs/
-rw-r--r-- root/root ./usr/share/doc/kotune/docs/building.md.gz
-rw-r--r-- root/root ./usr/share/doc/kotune/docs/configuration.md.gz
-rw-r--r-- root/root ./usr/share/doc/kotune/docs/design.md.gz
-rw-r--r-- root/root ./usr/share/doc/kotune/docs/disk-images.md.gz
-rw-r--r-- root/root ./usr/share/doc/kotune/docs/testing.md.gz
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/kotune
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/kodump.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kotune.1.gz"
if [ "$contents" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$contents") || true
  fail "unexpected contents (expected < > found)"
fi

log "lintian $deb"
# The whole report, the overridden tags with their reasons; root is what CI
# runs as, and lintian only notes that it would rather not be. Overridden tags
# would count for --fail-on beside --show-overrides: the verdict is a run of its own.
lintian --display-info --show-overrides "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

log "the maintainer"
changelog_trailer() {  # the last line of the package's changelog
  dpkg-deb --fsys-tarfile "$1" | tar -xO ./usr/share/doc/kotune/changelog.Debian.gz | gzip -dc | tail -n 1
}
placeholder="KOTUNE developers <kotune@example.invalid>"
if [ -z "${DEBFULLNAME:-}${DEBEMAIL:-}" ]; then
  [ "$(dpkg-deb --field "$deb" Maintainer)" = "$placeholder" ] || fail "not the placeholder maintainer"
fi
# Set when cpack runs, DEBFULLNAME and DEBEMAIL name the maintainer of the
# package and of its changelog; DEBEMAIL may carry the name itself.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
while IFS='|' read -r fullname email expected; do
  (cd build/release && DEBFULLNAME="$fullname" DEBEMAIL="$email" cpack -G DEB -B "$scratch/cpack" >/dev/null)
  other="$scratch/cpack/kotune_${version}-1_${arch}.deb"
  [ "$(dpkg-deb --field "$other" Maintainer)" = "$expected" ] ||
    fail "DEBFULLNAME='$fullname' DEBEMAIL='$email': Maintainer $(dpkg-deb --field "$other" Maintainer)"
  changelog_trailer "$other" | grep -qF -- " -- $expected  " || fail "changelog names $(changelog_trailer "$other")"
  echo "DEBFULLNAME='$fullname' DEBEMAIL='$email': $expected"
done <<EOF_CASES
Hanako Yamada|hanako@example.org|Hanako Yamada <hanako@example.org>
|Taro Sato <taro@example.org>|Taro Sato <taro@example.org>
Hanako Yamada|Taro Sato <taro@example.org>|Hanako Yamada <taro@example.org>
Hanako Yamada||$placeholder
|taro@example.org|$placeholder
EOF_CASES
# Set when configuring, they are kept for cpack: its configuration read as
# cpack reads it, in a build directory of their own.
DEBFULLNAME="Jiro Suzuki" DEBEMAIL=jiro@example.org \
  cmake -S . -B "$scratch/configured" -DKOTUNE_TESTS=OFF >/dev/null
printf '%s\n' 'include(CPackConfig.cmake)' 'include(${CPACK_PROJECT_CONFIG_FILE})' \
  'message("${CPACK_DEBIAN_PACKAGE_MAINTAINER}")' >"$scratch/configured/maintainer.cmake"
configured="$(cd "$scratch/configured" && env -u DEBFULLNAME -u DEBEMAIL cmake -P maintainer.cmake 2>&1)"
[ "$configured" = "Jiro Suzuki <jiro@example.org>" ] || fail "configured with DEBFULLNAME and DEBEMAIL: $configured"
echo "configured with DEBFULLNAME='Jiro Suzuki' DEBEMAIL=jiro@example.org: $configured"

# A root of its own with an empty package database: the machine's own
# packages stay as they are. Its database knows no libc6, hence --force-depends;
# the programs run against the machine's C library.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --log="$scratch/dpkg.log" --force-depends)

log "dpkg -i into $root"
"${dpkg_root[@]}" -i "$deb"
"${dpkg_root[@]}" -s kotune | grep -q '^Status: install ok installed$' || fail "kotune not installed"

for program in kotune kodump; do
  installed="$root/usr/bin/$program"
  if readelf -S "$installed" | grep -q '\.symtab'; then fail "$program is not stripped"; fi
  # Standard error must stay empty as well.
  got="$(cd "$scratch" && "$installed" --version 2>"$scratch/err")" || fail "$program --version failed"
  [ "$(printf '%s\n' "$got" | head -n 1)" = "$program $version" ] || fail "$program --version printed '$got'"
  [ ! -s "$scratch/err" ] || fail "$program --version wrote to standard error: $(cat "$scratch/err")"
  printf '%s\n' "$got" | grep -qx 'License: .*' || fail "$program --version names no licence"
  echo "installed $program --version: $(printf '%s\n' "$got" | head -n 1)"
done
for page in kotune kodump; do
  cmp -s <(gzip -dc "$root/usr/share/man/man1/$page.1.gz") "man/$page.1" || fail "$page.1.gz is not man/$page.1"
done
grep -q '^License: Expat$' "$root/usr/share/doc/kotune/copyright" || fail "copyright names no licence"
completions="$root/usr/share/bash-completion/completions"
bash tools/check_completion.sh "$completions"
# Loaded as bash-completion loads them on an installed system, into a live bash.
bash tools/check_completion_live.sh --installed "$root/usr/share"

log "dpkg -r"
"${dpkg_root[@]}" -r kotune
left="$(find "$root" -path "$root/var" -prune -o ! -type d -print)"
[ -z "$left" ] || fail "files left after removal: $left"
echo "package checks passed: $deb"
