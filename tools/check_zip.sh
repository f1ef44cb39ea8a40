#!/usr/bin/env bash
# tools/check_zip.sh [ZIP]: checks the Windows ZIP that the "windows" workflow
# preset packs (build/windows/kotune-<version>-win64.zip unless given): its
# whole list of files, that the programs are Windows executables, that the
# README, the licence, the example and the documentation are the tree's own,
# that the manual pages are UTF-8 text for Notepad with their Japanese
# messages whole, and that the README's C:\kotune paths are the ZIP's own
# when it is unpacked there. With wine64, the README's "Try it" for Windows
# runs through cmd.exe in the unpacked folder.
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
# No folder around it: unpacked into C:\kotune, the files are C:\kotune\*.
expected="-rw-r--r-- LICENSE
-rw-r--r-- README.md
drwxr-xr-x docs/
-rw-r--r-- docs/building.md
-rw-r--r-- docs/configuration.md
-rw-r--r-- docs/design.md
-rw-r--r-- docs/disk-images.md
-rw-r--r-- docs/testing.md
drwxr-xr-x examples/
-rw-r--r-- examples/Ko.cfg
-rwxr-xr-x kodump.exe
-rw-r--r-- kodump.txt
-rwxr-xr-x kotune.exe
-rw-r--r-- kotune.txt
-rwxr-xr-x make_sample_exe.exe"
if [ "$contents" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$contents") || true
  fail "unexpected contents (expected < > found)"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
zip_path="$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")"
unpacked="$scratch/kotune"
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip_path") || fail "cannot unpack $zip"
for program in kotune kodump make_sample_exe; do
  [ "$(head -c 2 "$unpacked/$program.exe")" = MZ ] || fail "$program.exe is not a Windows executable"
done
for file in README.md LICENSE docs/building.md docs/configuration.md docs/design.md docs/disk-images.md docs/testing.md examples/Ko.cfg; do
  cmp -s "$unpacked/$file" "$file" || fail "$file in the ZIP is not the tree's $file"
done

log "manual pages"
bom=$'\xef\xbb\xbf'
for page in kotune kodump; do
  text="$unpacked/$page.txt"
  upper="$(printf '%s' "$page" | tr a-z A-Z)"
  # UTF-8 behind a byte-order mark, every line ending in CR LF: what
  # Notepad of any Windows takes for UTF-8 text.
  [ "$(head -c 3 "$text")" = "$bom" ] || fail "$page.txt does not begin with the UTF-8 byte-order mark"
  iconv -f UTF-8 -t UTF-8 "$text" > /dev/null 2>&1 || fail "$page.txt is not UTF-8"
  if LC_ALL=C grep -q $'[^\r]$' "$text" || [ "$(tail -c 2 "$text" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
    fail "$page.txt has a line that does not end in CR LF"
  fi
  plain="$scratch/$page.plain"
  LC_ALL=C sed -e '1s/^\xef\xbb\xbf//' -e 's/\r$//' "$text" > "$plain"
  head -n 1 "$plain" | grep -q "^$upper(1) .* $upper(1)\$" || fail "$page.txt does not begin with its page's heading"
  # No overstriking (backspaces) nor escape sequences: text for any viewer.
  if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$plain"; then fail "$page.txt holds control characters"; fi
  # The Japanese messages, as the page's unfilled lines give them, each whole.
  while IFS= read -r line; do
    LC_ALL=C grep -qF -- "$line" "$plain" || fail "$page.txt lacks the message line: $line"
  done < <(awk '/^\.nf/ { inside = 1; next } /^\.fi/ { inside = 0 } inside' "man/$page.1" |
           LC_ALL=C grep $'[\x80-\xff]' | sed 's/^ *//')
  # And every other character beyond ASCII in the page (such as ≒, Ⅰ and ￢).
  while IFS= read -r char; do
    LC_ALL=C grep -qF -- "$char" "$plain" || fail "$page.txt lacks the character $char of man/$page.1"
  done < <(LC_ALL=C.UTF-8 grep -o -P '[^\x00-\x7f]' "man/$page.1" | sort -u)
done

# Every C:\kotune\... in the README's Windows section is a file in the ZIP.
log "the README's paths"
section="$(awk '/^## Windows$/ { inside = 1; next } /^## / { inside = 0 } inside' README.md)"
paths="$(printf '%s\n' "$section" | grep -o 'C:\\kotune\\[A-Za-z0-9_.\\]*' | sed 's/[.]$//' | sort -u)"
[ -n "$paths" ] || fail "the README's Windows section names no C:\\kotune path"
while IFS= read -r path; do
  file="${path#C:\\kotune\\}"
  [ -f "$unpacked/${file//\\//}" ] || fail "the README's $path is not in the ZIP"
  echo "$path"
done <<< "$paths"

# The README's "Try it" for Windows, line by line through cmd.exe, with the
# ZIP unpacked where the README has it: C:\kotune of a Wine prefix of its own.
wine="$(command -v wine64 || command -v /usr/lib/wine/wine64 || true)"
if [ -z "$wine" ]; then
  log "no wine64: the README's Try it left out"
else
  log "the README's Try it, under wine64"
  try="$(printf '%s\n' "$section" | awk '/^Try it on Windows/ { found = 1; next } found && /^    / { print; block = 1; next } block { exit }')"
  [ -n "$try" ] || fail "the README's Windows section has no Try it"
  prefix="$scratch/wine"
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  "$wine" wineboot --init > /dev/null 2>&1 || true
  cp -r "$unpacked" "$prefix/drive_c/kotune"
  # Each line must succeed: what the README shows is what works.
  { printf '@echo off\r\n'
    printf '%s\n' "$try" | sed -e 's/^    //' -e 's/$/\r\nif errorlevel 1 exit \/b 1\r/'; } > "$prefix/drive_c/try.bat"
  printf '%s\n' "$try"
  (cd "$scratch" && LC_ALL=C "$wine" cmd /c 'C:\try.bat' > "$scratch/try.out" 2> "$scratch/try.err") ||
    { cat "$scratch/try.out" "$scratch/try.err"; fail "the README's Try it fails"; }
  LC_ALL=C grep -q "Completed" "$scratch/try.out" || { cat "$scratch/try.out"; fail "the README's Try it customized nothing"; }
  # This prefix's own server, gone before the prefix is.
  wineserver="$(command -v wineserver || echo "$(dirname "$wine")/wineserver")"
  "$wineserver" -k 2> /dev/null || true
  "$wineserver" -w 2> /dev/null || true
fi
echo "ZIP checks passed: $zip"
