#!/usr/bin/env bash
# tools/check_completion_live.sh [DIR | --installed DATADIR]: types into a
# live interactive bash (in a tmux server of its own) and compares the command
# line bash leaves after each Tab, whole. The completions come from DIR
# (default completion/), sourced; with --installed, bash-completion loads them
# on first use from DATADIR/bash-completion/completions (DATADIR as in
# XDG_DATA_DIRS, /usr/share on an installed system). Exit 77 (skipped)
# without tmux, or with --installed without bash-completion.
set -uo pipefail
mode=source
dir="$(cd "$(dirname "$0")/.." && pwd)/completion"
if [ "${1:-}" = --installed ]; then
  mode=installed
  dir="${2:?--installed needs the data directory}"
elif [ -n "${1:-}" ]; then
  dir="$1"
fi
command -v tmux >/dev/null || { echo "live bash completion: skipped, tmux is not installed (Debian package tmux; tools/install_test_tools.sh installs what the tests run)"; exit 77; }
loader=/usr/share/bash-completion/bash_completion
if [ "$mode" = installed ] && [ ! -r "$loader" ]; then
  echo "live bash completion: skipped, no bash-completion (Debian package bash-completion; tools/install_test_tools.sh installs what the tests run)"
  exit 77
fi

scratch="$(mktemp -d)"
socket="$scratch/tmux"
tmux_() { tmux -S "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
work="$scratch/work"
mkdir -p "$work/sub" "$work/other dir" "$work/only/deep"
touch "$work/Ko.exe" "$work/Ko.cfg" "$work/extra.cfg" "$work/only/deep/x" "$work/sub/Ko.cfg" "$work/sub/more.cfg"
# A floppy image for the folders after "::", which kodump --list-folders
# gives (kodump and the FAT tools on the PATH; without them those cases are
# left out).
folders=
if command -v kodump >/dev/null && command -v mkfs.fat >/dev/null && command -v mmd >/dev/null; then
  truncate -s 1440K "$work/floppy.img" && mkfs.fat -F 12 "$work/floppy.img" >/dev/null &&
    mmd -i "$work/floppy.img" ::DOS ::DOS/KO ::DOS/KOBAK ::DOS/KOBAK/OLD || exit 1
  folders=1
else
  echo "live bash completion: the folders after '::' left out (no kodump, mkfs.fat or mmd on the PATH)"
fi

# Readline's settings of its own, none of the machine's or the user's.
printf '%s\n' 'set bell-style none' >"$scratch/inputrc"
{
  echo "PS1='$ '"
  if [ "$mode" = installed ]; then
    printf 'source %q\n' "$loader"
  else
    printf 'source %q\nsource %q\n' "$dir/kotune" "$dir/kodump"
  fi
} >"$scratch/rc"
# Wide enough that no line wraps; LC_ALL=C keeps the names as bytes.
tmux_ -f /dev/null new-session -d -x 200 -y 50 -c "$work" \
  env -i HOME="$scratch" PATH="$PATH" XDG_DATA_DIRS="$dir" INPUTRC="$scratch/inputrc" TERM=screen LC_ALL=C bash --noprofile --rcfile "$scratch/rc" -i

# The last non-empty line of the screen.
last_line() { tmux_ capture-pane -p | sed '/^$/d' | tail -n 1; }
# Waits up to five seconds for the last line to become $1.
wait_for() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(last_line)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
wait_for '$' || { echo "live bash completion: bash did not start"; tmux_ capture-pane -p; exit 1; }

# Types the text, then each key of the space-separated list, giving bash a
# moment after each to complete.
type_keys() {  # text, keys
  local key_list key
  tmux_ send-keys -l "$1"
  read -r -a key_list <<<"$2"
  for key in "${key_list[@]}"; do
    tmux_ send-keys "$key"
    sleep 0.2
  done
}

failures=0
# typed text | keys after it, split at spaces (Tab, Tab Tab, ...) | the line
# expected after them and a "#" typed last (which shows a space bash added)
while IFS='|' read -r typed keys expected; do
  [ -n "$typed" ] || continue
  type_keys "$typed" "$keys"
  tmux_ send-keys -l '#'
  expected+='#'
  if ! wait_for "\$ $expected"; then
    printf 'FAIL %s + %s\n  expected: [$ %s]\n  got:      [%s]\n' "$typed" "$keys" "$expected" "$(last_line)"
    failures=$((failures + 1))
  fi
  # Clears the line and the screen for the next case.
  tmux_ send-keys C-u C-l
  wait_for '$' || { echo "live bash completion: the line was not cleared"; exit 1; }
done <<'EOF_CASES'
kotune --d|Tab|kotune --di
kotune --dir|Tab|kotune --directory=
kotune --dir|Tab Tab|kotune --directory=
kotune --directory=s|Tab|kotune --directory=sub/
kotune --directory=o|Tab|kotune --directory=o
kotune --directory=on|Tab|kotune --directory=only/
kotune --directory=only/|Tab|kotune --directory=only/deep/
kotune --directory=ot|Tab|kotune --directory=other\ dir/
kotune --ch|Tab|kotune --check 
kotune --con|Tab|kotune --config-in-image 
kotune --image=fl|Tab|kotune --image=floppy.img 
kotune --list fl|Tab|kotune --list floppy.img 
kotune --u|Tab|kotune --utf8 
kotune --vers|Tab|kotune --version 
kotune +e|Tab|kotune +extra.cfg 
kotune --directory=sub +m|Tab|kotune --directory=sub +more.cfg 
kodump --u|Tab|kodump --utf8 
kodump --h|Tab|kodump --help 
kodump K|Tab|kodump Ko.
kodump o|Tab|kodump o
kodump on|Tab|kodump only/
EOF_CASES

# Inside the image: bash splits the word at "=" and ":", and the completion
# gives each folder from where bash's word begins.
while IFS='|' read -r typed keys expected; do
  [ -n "$folders" ] || break
  type_keys "$typed" "$keys"
  tmux_ send-keys -l '#'
  expected+='#'
  if ! wait_for "\$ $expected"; then
    printf 'FAIL %s + %s\n  expected: [$ %s]\n  got:      [%s]\n' "$typed" "$keys" "$expected" "$(last_line)"
    failures=$((failures + 1))
  fi
  tmux_ send-keys C-u C-l
  wait_for '$' || { echo "live bash completion: the line was not cleared"; exit 1; }
done <<'EOF_FOLDERS'
kotune --image=floppy.img::|Tab|kotune --image=floppy.img::DOS/
kotune --image=floppy.img::D|Tab|kotune --image=floppy.img::DOS/
kotune --image=floppy.img::DOS/|Tab|kotune --image=floppy.img::DOS/KO
kotune --image=floppy.img::DOS/KOB|Tab|kotune --image=floppy.img::DOS/KOBAK/
kotune --image=floppy.img::DOS/KOBAK/|Tab|kotune --image=floppy.img::DOS/KOBAK/OLD/
kotune --image floppy.img::d|Tab|kotune --image floppy.img::DOS/
kodump --image=floppy.img::DOS/KOB|Tab|kodump --image=floppy.img::DOS/KOBAK/
kotune --image=floppy.img::NONE/|Tab|kotune --image=floppy.img::NONE/
EOF_FOLDERS

# Tabs on an ambiguous word list the candidates: the whole screen, every
# line's trailing spaces dropped.
listing() {  # typed text, keys, expected screen
  type_keys "$1" "$2"
  local i screen
  for ((i = 0; i < 50; i++)); do
    screen="$(tmux_ capture-pane -p | sed '/^$/d; s/ *$//')"
    [ "$screen" = "$3" ] && break
    sleep 0.1
  done
  if [ "$screen" != "$3" ]; then
    printf 'FAIL %s + %s\n  expected:\n%s\n  got:\n%s\n' "$1" "$2" "$3" "$screen"
    failures=$((failures + 1))
  fi
  tmux_ send-keys C-u C-l
  wait_for '$' || { echo "live bash completion: the line was not cleared"; exit 1; }
}
listing "kotune --" "Tab Tab" '$ kotune --
--check            --diff             --help             --list             --sjis             --verbose
--config-in-image  --directory=       --image=           --partition=       --utf8             --version
$ kotune --'
# The first Tab completes the option, the next two list the directories.
listing "kotune --dir" "Tab Tab Tab" '$ kotune --directory=
only/      other dir/ sub/
$ kotune --directory='
listing "kodump --" "Tab Tab" '$ kodump --
--help           --image=         --list           --list-folders=  --partition=     --utf8           --verbose        --version
$ kodump --'
[ -z "$folders" ] || listing "kotune --image=floppy.img::DOS/KO" "Tab Tab" '$ kotune --image=floppy.img::DOS/KO
DOS/KO/     DOS/KOBAK/
$ kotune --image=floppy.img::DOS/KO'

if [ "$failures" -ne 0 ]; then
  echo "live bash completion ($mode): $failures check(s) failed"
  exit 1
fi
echo "live bash completion ($mode): all checks passed"
