#!/usr/bin/env bash
# bench/run.sh: builds the optimized kotune and measures it against the least
# that the same job costs: a durable safe rewrite of Ko.exe (bench/floor.c),
# `wc -l` for reading a configuration, `cat` for reading a Ko.exe that has no
# signature. The figures go to standard output as a Markdown table; build
# output and progress go to standard error.
#
# KOTUNE_BENCH_DIR     where the generated files go (default build/release/bench;
#                      keep it on a real disk, fsync is part of what is measured)
# KOTUNE_BENCH_JOBS    build jobs (default 4)
# KOTUNE_BENCH_BEFORE  a directory holding another build's kotune, measured in
#                      the same rounds for a before and after table (optional)
# Paths must not contain spaces.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
work="${KOTUNE_BENCH_DIR:-$root/build/release/bench}"
jobs="${KOTUNE_BENCH_JOBS:-4}"
before_dir="${KOTUNE_BENCH_BEFORE:-}"
log() { printf '== %s\n' "$*" >&2; }

# --- tools -------------------------------------------------------------------
missing=()
[ -x /usr/bin/time ] || missing+=(time)
command -v iconv >/dev/null 2>&1 || missing+=(libc-bin)
command -v cc >/dev/null 2>&1 || missing+=(gcc libc6-dev)
command -v strip >/dev/null 2>&1 || missing+=(binutils)
if [ "${#missing[@]}" -gt 0 ]; then
  log "installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

# --- build -------------------------------------------------------------------
log "building the release preset (linked statically), and the same with the shared C library"
(cd "$root" && cmake --preset release >&2 && cmake --build --preset release -j "$jobs" >&2)
(cd "$root" && cmake -S . -B build/release-shared -DCMAKE_BUILD_TYPE=Release -DKOTUNE_TESTS=OFF \
  -DKOTUNE_STATIC=OFF >&2 && cmake --build build/release-shared -j "$jobs" --target kotune >&2)
make_exe="$root/build/release/make_sample_exe"

rm -rf "$work"
mkdir -p "$work"
# Stripped, as `cmake --install --strip` and the package install them: the
# symbols cost a start-up some 0.05 ms.
kotune="$work/kotune"
kotune_shared="$work/kotune-shared"
strip -o "$kotune" "$root/build/release/kotune"
strip -o "$kotune_shared" "$root/build/release-shared/kotune"
floor="$work/floor"
pairs="$work/pairs"
cc -O2 -static -o "$floor" "$root/bench/floor.c"
cc -O2 -o "$pairs" "$root/bench/pairs.c"

# The programs measured, by the names the table gives them.
programs=()
if [ -n "$before_dir" ]; then
  strip -o "$work/kotune-before" "$before_dir/kotune"
  programs+=(before "$work/kotune-before")
fi
programs+=(after "$kotune" shared "$kotune_shared")

# The program's own messages in code page 932, as a DOS console gets them.
export LC_ALL=C

# --- inputs ------------------------------------------------------------------
# A realistic Ko.cfg: every setting, 60 commands in three sections with names,
# extensions, comments, multi-line entries and Shift-JIS text, CR LF.
write_small_cfg() {
  local names=(メモ 一覧 圧縮 解凍 印刷 検索 比較 変換 画像 送信)
  local exts=(txt,doc lzh zip,lzh c,h pas bat,sys bmp,mag doc lst exe,com)
  local notes=(編集 中身を見る 書庫を作る 書庫を解く 印刷 文字列検索 差分 漢字変換 画像表示 転送)
  local cmds=('vz.com $F' 'lha l $F' 'lha a $F' 'lha x $F' 'print $F' 'grep -i $W $F' 'diff $F $G' 'nkf -s $F' 'mag $F' 'kermit $F')
  local keys=(f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 'ctrl a' 'ctrl b' 'ctrl c' 'ctrl d' 'shift f1' 'shift f2' 'esc' 'tab' 'alt x' 'ctrl z')
  local headers=('command [k] {' 'command [p] {' 'command [k|p] {')
  {
    printf '; Ko.cfg: 表示の設定と登録コマンド\n'
    printf '; 行頭が ; の行は注釈です.\n\n'
    printf 'set {\n'
    printf '; エディタと表示色\n'
    printf 'EDITOR = vz.com -x\nNOTCHAR = !\nSELECT = on\n'
    printf 'COLFLAME = 7\nCOLITEM = 3\nCOLFNAME = 14\nCOLTITLE = 10\n'
    printf 'POSFNAME = 12\nPOSWINX = 4\nPOSWINY = 2\n}\n\n'
    local s i n
    for s in 0 1 2; do
      printf '; 第%d群のコマンド\n%s\n' "$((s + 1))" "${headers[s]}"
      for i in $(seq 0 19); do
        n=$((s * 20 + i))
        if [ $((i % 5)) -eq 4 ]; then
          # An entry spread over three lines.
          printf '"%s%02d"\n[%s] (%s)\n%s = %s\n' "${names[n % 10]}" "$n" "${exts[n % 10]}" \
            "${notes[n % 10]}" "${keys[i]}" "${cmds[n % 10]}"
        else
          printf '"%s%02d" [%s] (%s) %s = %s\n' "${names[n % 10]}" "$n" "${exts[n % 10]}" \
            "${notes[n % 10]}" "${keys[i]}" "${cmds[n % 10]}"
        fi
        if [ $((i % 7)) -eq 6 ]; then printf '; %sの注釈\n' "${notes[n % 10]}"; fi
      done
      printf '}\n\n'
    done
  } | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$1"
}

# A long configuration: set sections of valid settings and comment lines, CR LF,
# repeated up to about $2 bytes.
write_long_cfg() {
  local chunk="$work/chunk.cfg" i
  {
    printf '; 長い設定ファイル\n'
    for i in $(seq 1 2000); do
      printf 'set {\n; 第%d節: 表示色\n' "$i"
      printf 'EDITOR = vz.com -x\nNOTCHAR = !\nSELECT = on\n'
      printf 'COLFLAME = %d\nCOLITEM = %d\n; 位置\n' $((i % 16)) $(((i + 3) % 16))
      printf 'COLFNAME = 14\nCOLTITLE = 10\nPOSFNAME = 12\nPOSWINX = %d\nPOSWINY = 2\n}\n' $((i % 40))
    done
  } | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$chunk"
  local size count
  size=$(stat -c %s "$chunk")
  count=$((($2 + size - 1) / size))
  for i in $(seq 1 "$count"); do cat "$chunk"; done >"$1"
  rm -f "$chunk"
}

log "writing the inputs in $work"
mkdir -p "$work/small" "$work/cfg50" "$work/cfg500" "$work/large" "$work/huge" "$work/nosig" "$work/longline"
"$make_exe" "$work/small/Ko.exe" 131072
write_small_cfg "$work/small/Ko.cfg"
for d in cfg50 cfg500 longline; do "$make_exe" "$work/$d/Ko.exe" 131072; done
write_long_cfg "$work/cfg50/Ko.cfg" 50000000
write_long_cfg "$work/cfg500/Ko.cfg" 500000000
"$make_exe" "$work/large/Ko.exe" 67108864
"$make_exe" "$work/huge/Ko.exe" 536870912
cp "$work/small/Ko.cfg" "$work/large/Ko.cfg"
cp "$work/small/Ko.cfg" "$work/huge/Ko.cfg"
# No signature: random bytes, which hold a "K" every 256 bytes or so.
head -c 67108864 /dev/urandom >"$work/nosig/Ko.exe"
# A 100 MB line without LF inside a set section: warning 3 for each piece.
{
  printf 'set {\r\n'
  head -c 100000000 /dev/zero | tr '\0' 'x'
  printf '\r\n}\r\n'
} >"$work/longline/Ko.cfg"
sync "$work"/*/*
# Case 6, disk images (bench/images.sh).
source "$root/bench/images.sh"
write_images

# A run that fails or warns would measure the wrong thing.
check_run() {
  local dir="$1" commands="$2" program out
  for program in "${programs[@]}"; do
    case "$program" in before | after | shared) continue ;; esac
    out=$(cd "$dir" && LC_ALL=C.UTF-8 "$program") || { log "$program failed in $dir"; printf '%s\n' "$out" >&2; exit 1; }
    if printf '%s' "$out" | grep -q Warning || ! printf '%s' "$out" | grep -q "登録コマンド  *${commands}個"; then
      log "unexpected output of $program in $dir"
      printf '%s\n' "$out" >&2
      exit 1
    fi
  done
}
check_run "$work/small" 60
check_run "$work/large" 60
check_run "$work/huge" 60
if (cd "$work/nosig" && "$kotune" >/dev/null); then log "kotune found a signature in random bytes"; exit 1; fi

# --- measuring ---------------------------------------------------------------
# Interleaved rounds in directory $1 (bench/pairs.c), results in $work/$2.tsv:
# $3 rounds after $4 rounds of warm-up, the floor named $5 run as $6, then
# every program.
measure() {
  local dir="$1" name="$2" rounds="$3" warmup="$4" floor_name="$5" floor_command="$6" i
  local args=("$floor_name" "$floor_command")
  for ((i = 0; i < ${#programs[@]}; i += 2)); do args+=("${programs[i]}" "${programs[i + 1]}"); done
  log "$name: $rounds rounds"
  (cd "$dir" && "$pairs" "$rounds" "$warmup" "${args[@]}") >"$work/$name.tsv"
}
# Column $3 of program $2 in case $1: 2 median ms, 3 and 4 quartiles, 5 ratio, 6 and 7 its quartiles.
field() { awk -F'\t' -v n="$2" -v c="$3" '$1 == n { print $c }' "$work/$1.tsv"; }
ms() { awk -v m="$(field "$1" "$2" 2)" 'BEGIN { printf "%.2f ms", m }'; }
cell() {
  if [ -z "$(field "$1" "$2" 2)" ]; then echo "—"; return; fi
  awk -v m="$(field "$1" "$2" 2)" -v r="$(field "$1" "$2" 5)" -v a="$(field "$1" "$2" 6)" -v b="$(field "$1" "$2" 7)" \
    'BEGIN { printf "%.2f ms, %.2f× (%.2f–%.2f)", m, r, a, b }'
}
verdict() { awk -v v="$(field "$1" after 5)" -v t="$2" 'BEGIN { print (v <= t ? "met" : "missed") }'; }

# The largest peak resident set, in KiB, of three runs of kotune in $1, with
# the arguments that follow.
peak_kib() {
  local best=0 kib i
  for i in 1 2 3; do
    (cd "$1" && /usr/bin/time -v -o "$work/time.txt" "$kotune" "${@:2}" >/dev/null) || true
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    if [ "$kib" -gt "$best" ]; then best=$kib; fi
  done
  echo "$best"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
# Peak memory against the file's size plus 8 MiB.
memory() {
  local kib="$1" limit=$(($2 / 1024 + 8192))
  printf '%s | ≤ %s: %s' "$(mib "$kib")" "$(mib "$limit")" "$([ "$kib" -le "$limit" ] && echo met || echo missed)"
}

started=$(date +%s)
measure "$work/small" small 200 10 floor "$floor Ko.exe"
measure "$work/cfg50" cfg50 20 2 wc "wc -l Ko.cfg"
measure "$work/cfg500" cfg500 5 1 wc "wc -l Ko.cfg"
measure "$work/large" large 20 2 floor "$floor Ko.exe"
measure "$work/huge" huge 20 2 floor "$floor Ko.exe"
measure "$work/nosig" nosig 20 2 cat "cat Ko.exe"
measure "$work/longline" longline 10 1 wc "wc -l Ko.cfg"
measure_images
measured=$(($(date +%s) - started))

log "peak memory"
small_peak=$(peak_kib "$work/small")
cfg50_peak=$(peak_kib "$work/cfg50")
cfg500_peak=$(peak_kib "$work/cfg500")
large_peak=$(peak_kib "$work/large")
huge_peak=$(peak_kib "$work/huge")
nosig_peak=$(peak_kib "$work/nosig")
longline_peak=$(peak_kib "$work/longline")

# --- table -------------------------------------------------------------------
growth=$(awk -v a="$cfg500_peak" -v b="$cfg50_peak" 'BEGIN { printf "%+.1f %%", (a - b) * 100 / b }')
growth_ok=$(awk -v a="$cfg500_peak" -v b="$cfg50_peak" 'BEGIN { d = a - b; if (d < 0) d = -d; print (d * 10 <= b ? "met" : "missed") }')
size_of() { awk -v s="$(stat -c %s "$1")" 'BEGIN { printf "%.1f MB", s / 1e6 }'; }
row() {
  local label="$1" name="$2" floor_name="$3" target="$4" memory_cell="$5"
  local goal="—"
  [ "$target" = "-" ] || goal="≤ ${target}×: $(verdict "$name" "$target")"
  local shown="$floor_name"
  [ "$floor_name" != wc ] || shown="wc -l"
  printf '| %s | %s: %s | %s | %s | %s | %s | %s |\n' "$label" "$shown" "$(ms "$name" "$floor_name")" \
    "$(cell "$name" before)" "$(cell "$name" after)" "$(cell "$name" shared)" "$goal" "$memory_cell"
}

cat <<EOF
| Benchmark | Floor | Before | After | After, shared C library | Time target (after) | Peak memory (after) | Memory target |
|---|---|---|---|---|---|---|---|
$(row "1. Customization: 128 KiB Ko.exe, Ko.cfg with 60 commands" small floor 1.1 "$(memory "$small_peak" 131072)")
$(row "2. Configuration of $(size_of "$work/cfg50/Ko.cfg")" cfg50 wc 8 "$(mib "$cfg50_peak") | < 8 MiB: $([ "$cfg50_peak" -lt 8192 ] && echo met || echo missed)")
$(row "2. Configuration of $(size_of "$work/cfg500/Ko.cfg")" cfg500 wc 8 "$(mib "$cfg500_peak") ($growth) | within 10 %: $growth_ok")
$(row "3. Customization: 64 MiB Ko.exe" large floor 1.1 "$(memory "$large_peak" 67108864)")
$(row "3. Customization: 512 MiB Ko.exe" huge floor 1.1 "$(memory "$huge_peak" 536870912)")
$(row "4. 64 MiB Ko.exe without signature" nosig cat 1.3 "$(memory "$nosig_peak" 67108864)")
$(row "5. 100 MB line without LF in a set section" longline wc 8 "$(memory "$longline_peak" 131072)")
$(image_rows)

Medians of interleaved rounds (bench/pairs.c: 200 for case 1, 20 for 50 MB,
64 MiB, 512 MiB and no signature, 10 for the long line, 5 for 500 MB, 40 for each image);
ratios are the median and quartiles (in brackets) of the ratio to the floor
in the same round. $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average
$(cut -d' ' -f1-3 /proc/loadavg), LC_ALL=C, files in $work; ${measured} s of rounds.
EOF
