#!/usr/bin/env bash
# tools/check_completion.sh [DIR]: loads the bash completions from DIR (default
# completion/), checks that they are registered, and compares the candidates
# they offer, whole, in a scratch directory with a few configuration files.
set -uo pipefail
dir="${1:-$(cd "$(dirname "$0")/.." && pwd)/completion}"
export LC_ALL=C

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch Ko.exe Ko.cfg MAIN.CFG extra.cfg notes.txt
mkdir dir.cfg sub other
touch sub/Ko.cfg sub/SUB.CFG sub/more.cfg other/skip.cfg

# shellcheck source=/dev/null
source "$dir/kotune" && source "$dir/kodump" || exit 1

failures=0
check() {  # what, expected, got
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: [%s]\n  got:      [%s]\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

check "complete -p kotune" "complete -F _kotune kotune" "$(complete -p kotune 2>&1)"
check "complete -p kodump" "complete -F _kodump kodump" "$(complete -p kodump 2>&1)"

# The candidates for the word at index $1 of the command line that follows,
# one a line, in the order given (sorted when $1 is "sorted": the last word).
candidates() {
  local sort=cat cword=$1
  shift
  if [ "$cword" = sorted ]; then sort=sort; cword=$(($# - 1)); fi
  local function
  function="$(complete -p "$1" | sed 's/.* -F \([^ ]*\) .*/\1/')"
  COMP_WORDS=("$@")
  COMP_CWORD=$cword
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ "${#COMPREPLY[@]}" -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | "$sort"
}

# expected candidates (space-separated) | command line; the word completed is
# the last one, or the one written as "<word>" (empty: "<>"). bash splits
# "--directory=DIR" at the "=" when it completes; both forms are given.
while IFS='|' read -r expected line; do
  [ -n "$line" ] || continue
  read -r -a words <<<"$line"
  [ "${line: -1}" = " " ] && words+=("")
  cword=$((${#words[@]} - 1))
  for i in "${!words[@]}"; do
    if [[ ${words[i]} == \<*\> ]]; then
      cword=$i
      words[i]=${words[i]:1:-1}
    fi
  done
  check "$line" "$expected" "$(candidates "$cword" "${words[@]}" | paste -sd ' ' -)"
done <<'EOF_CASES'
-i --check --directory= --utf8 --sjis --image= --partition= --config-in-image --diff --list --verbose --help --version +MAIN.CFG +extra.cfg|kotune 
+MAIN.CFG +extra.cfg|kotune +
+MAIN.CFG|kotune +M
+extra.cfg|kotune -i +e
|kotune +m
|kotune +Ko
-i --check --directory= --utf8 --sjis --image= --partition= --config-in-image --diff --list --verbose --help --version|kotune -
--verbose --version|kotune --v
--check --config-in-image|kotune --c
--check|kotune --ch
--directory= --diff|kotune --d
--directory=|kotune --dir
--utf8|kotune --u
-i|kotune +extra.cfg -i
+MAIN.CFG|kotune +extra.cfg +
+extra.cfg|kotune +main.cfg +
|kotune +MAIN.CFG +EXTRA.CFG +
+MAIN.CFG|kotune +MAIN.CFG.BAK +ext +
+extra.cfg|kotune <+> +main.cfg.bak
|kotune <+> +MAIN.CFG +EXTRA.CFG.OLD
+extra.cfg|kotune <+> +MAIN.CFG +E
-i --check --directory= --utf8 --sjis --image= --partition= --config-in-image --diff --list --verbose --help --version +MAIN.CFG|kotune <> +extra.cfg
--directory=dir.cfg/ --directory=other/ --directory=sub/|kotune --directory=
--directory=sub/|kotune --check --directory=s
dir.cfg other sub|kotune --directory = 
sub|kotune --directory = s
+SUB.CFG +more.cfg|kotune --directory=sub +
+SUB.CFG|kotune --directory=sub +more.cfg +
+SUB.CFG +more.cfg|kotune --directory = sub +
+skip.cfg|kotune --directory=sub --directory=other +
+SUB.CFG +more.cfg|kotune --directory=sub -- --directory=other +
-i|kotune -- -
-i +MAIN.CFG +extra.cfg|kotune --check -- 
--help --version --utf8 --image= --list --list-folders= --partition= --verbose|kodump -
--list --list-folders=|kodump --l
--version --verbose|kodump --v
--utf8|kodump --u
--image=|kodump --i
|kodump Ko.exe 
|kodump --help 
--utf8 --image= --partition= --verbose|kodump Ko.exe -
--image= --partition= --verbose|kodump --utf8 -
|kodump --utf8 Ko.exe 
--image= --partition= --verbose|kodump --utf8 Ko.exe -
--utf8 --partition= --verbose|kodump --image=disk.img -
--utf8 --partition= --verbose|kodump --image = disk.img -
--utf8 --verbose|kodump --image=disk.img --partition=2 -
|kodump --image=disk.img Ko.exe 
EOF_CASES

# kodump offers files, in whatever order the directory gives them.
check "kodump <files>" "Ko.cfg Ko.exe MAIN.CFG dir.cfg extra.cfg notes.txt other sub" \
  "$(candidates sorted kodump "" | paste -sd ' ' -)"
check "kodump K<files>" "Ko.cfg Ko.exe" "$(candidates sorted kodump K | paste -sd ' ' -)"
check "kodump --utf8 K<files>" "Ko.cfg Ko.exe" "$(candidates sorted kodump --utf8 K | paste -sd ' ' -)"
# kotune's --image takes a file as kodump's does, and --list files.
check "kotune --image=K<files>" "--image=Ko.cfg --image=Ko.exe" "$(candidates sorted kotune --image=K | paste -sd ' ' -)"
check "kotune --image = K<files>" "Ko.cfg Ko.exe" "$(candidates sorted kotune --image = K | paste -sd ' ' -)"
check "kotune --list K<files>" "Ko.cfg Ko.exe" "$(candidates sorted kotune --list K | paste -sd ' ' -)"
check "kotune --list a.img -- -<files>" "" "$(candidates sorted kotune --list a.img -- - | paste -sd ' ' -)"
# The value of --image is a file, the option's name kept where bash did not split it.
check "kodump --image=K<files>" "--image=Ko.cfg --image=Ko.exe" "$(candidates sorted kodump --image=K | paste -sd ' ' -)"
check "kodump --image = K<files>" "Ko.cfg Ko.exe" "$(candidates sorted kodump --image = K | paste -sd ' ' -)"
check "kodump --image=disk.img K<files>" "Ko.cfg Ko.exe" \
  "$(candidates sorted kodump --image=disk.img K | paste -sd ' ' -)"

# After "::", the folders in the image, as kodump --list-folders gives them
# (kodump and the FAT tools on the PATH; without them these are left out),
# each from where readline's word begins: behind the last ":" or "=" of
# COMP_WORDBREAKS.
if command -v kodump >/dev/null && command -v mkfs.fat >/dev/null && command -v mmd >/dev/null; then
  truncate -s 1440K floppy.img && mkfs.fat -F 12 floppy.img >/dev/null &&
    mmd -i floppy.img ::DOS ::GAMES ::DOS/KO ::DOS/KOBAK ::DOS/UTIL || exit 1
  while IFS='|' read -r expected line; do
    read -r -a words <<<"$line"
    check "$line" "$expected" "$(candidates sorted "${words[@]}" | paste -sd ' ' -)"
  done <<'EOF_FOLDERS'
DOS/ GAMES/|kotune --image=floppy.img::
DOS/KO/ DOS/KOBAK/|kotune --image=floppy.img::DOS/k
dos/UTIL/|kodump --image=floppy.img::dos/U
GAMES/|kotune --check --image floppy.img::g
|kotune --image=floppy.img::NONE/
|kotune --image=missing.img::
EOF_FOLDERS
  check "kotune --image=floppy.img::D, no ':' breaks" "floppy.img::DOS/" \
    "$(COMP_WORDBREAKS=${COMP_WORDBREAKS//:/} candidates sorted kotune --image=floppy.img::D | paste -sd ' ' -)"
else
  echo "bash completion: the folders after '::' left out (no kodump, mkfs.fat or mmd on the PATH)"
fi

if [ "$failures" -ne 0 ]; then
  echo "bash completion: $failures check(s) failed"
  exit 1
fi
echo "bash completion: all checks passed"
