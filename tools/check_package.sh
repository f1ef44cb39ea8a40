#!/usr/bin/env bash
# tools/check_package.sh: builds the Debian package (the "package" workflow
# preset), checks its fields and contents, installs it with dpkg into a scratch
# root, runs the installed programs and loads the installed completions, and
# removes the package again. Needs root (for dpkg -i) and dpkg-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
log() { printf '== %s\n' "$*"; }
fail() { printf 'check_package: %s\n' "$*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "dpkg -i needs root"

cmake --workflow --preset package
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)"
arch="$(dpkg --print-architecture)"
deb="build/release/kotune_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"

log "fields of $deb"
for field in Package Version Architecture Section Maintainer Description Depends; do
  printf '%s: %s\n' "$field" "$(dpkg-deb --field "$deb" "$field" | head -n 1)"
done
[ "$(dpkg-deb --field "$deb" Package Version Architecture Section)" = "Package: kotune
Version: $version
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
-rw-r--r-- root/root ./usr/share/doc/kotune/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/kodump.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kotune.1.gz"
if [ "$contents" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$contents") || true
  fail "unexpected contents (expected < > found)"
fi

# A root of its own with an empty package database: the machine's own
# packages stay as they are. Its database knows no libc6, hence --force-depends;
# the programs run against the machine's C library.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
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
