#!/usr/bin/env bash
# tools/check_zip.sh [ZIP]: checks the Windows ZIP that the "windows" workflow
# preset packs (build/windows/kotune-<version>-win64.zip unless given): its
# whole list of files, that both programs are Windows executables, that the
# README, the licence and the documentation are the tree's own, and that the
# manual pages are plain text.
set -euo pipefail
cd "$(dirname "$0")/.."
log() { printf '== %s\n' "$*"; }
fail() { printf 'check_zip: %s\n' "$*" >&2; exit 1; }

cache=build/windows/CMakeCache.txt
[ -f "$cache" ] || fail "no $cache (cmake --workflow --preset windows builds it)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")"
folder="kotune-${version}-win64"
zip="${1:-build/windows/$folder.zip}"
[ -f "$zip" ] || fail "no $zip (cmake --workflow --preset windows packs it)"

log "contents of $zip"
cmake -E tar tvf "$zip"
contents="$(cmake -E tar tvf "$zip" | awk '{ print $1, $NF }' | LC_ALL=C sort -k 2)"
expected="-rw-r--r-- $folder/LICENSE
-rw-r--r-- $folder/README.md
drwxr-xr-x $folder/docs/
-rw-r--r-- $folder/docs/building.md
-rw-r--r-- $folder/docs/configuration.md
-rw-r--r-- $folder/docs/design.md
-rw-r--r-- $folder/docs/disk-images.md
-rw-r--r-- $folder/docs/testing.md
-rwxr-xr-x $folder/kodump.exe
-rw-r--r-- $folder/kodump.txt
-rwxr-xr-x $folder/kotune.exe
-rw-r--r-- $folder/kotune.txt"
if [ "$contents" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$contents") || true
  fail "unexpected contents (expected < > found)"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
zip_path="$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")"
(cd "$scratch" && cmake -E tar xf "$zip_path") || fail "cannot unpack $zip"
unpacked="$scratch/$folder"
for program in kotune kodump; do
  [ "$(head -c 2 "$unpacked/$program.exe")" = MZ ] || fail "$program.exe is not a Windows executable"
done
for file in README.md LICENSE docs/building.md docs/configuration.md docs/design.md docs/disk-images.md docs/testing.md; do
  cmp -s "$unpacked/$file" "$file" || fail "$file in the ZIP is not the tree's $file"
done
for page in kotune kodump; do
  text="$unpacked/$page.txt"
  upper="$(printf '%s' "$page" | tr a-z A-Z)"
  head -n 1 "$text" | grep -q "^$upper(1) .* $upper(1)\$" || fail "$page.txt does not begin with its page's heading"
  # No overstriking (backspaces) nor escape sequences: text for any viewer.
  if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$text"; then fail "$page.txt holds control characters"; fi
done
echo "ZIP checks passed: $zip"
