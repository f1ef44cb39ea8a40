#!/usr/bin/env bash
# bench/run.sh: builds the optimized kotune and measures it against the cost of
# reading Ko.exe and writing it back durably. The figures go to standard output
# as a Markdown table; build and hyperfine output go to standard error.
#
# KOTUNE_BENCH_DIR  where the generated files go (default build/release/bench;
#                   keep it on a real disk, fsync is part of what is measured)
# KOTUNE_BENCH_JOBS build jobs (default 4)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
work="${KOTUNE_BENCH_DIR:-$root/build/release/bench}"
jobs="${KOTUNE_BENCH_JOBS:-4}"
log() { printf '== %s\n' "$*" >&2; }

# --- tools -------------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v iconv >/dev/null 2>&1 || missing+=(libc-bin)
if [ "${#missing[@]}" -gt 0 ]; then
  log "installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

# --- build -------------------------------------------------------------------
log "building the release preset"
(cd "$root" && cmake --preset release >&2 && cmake --build --preset release -j "$jobs" >&2)
kotune="$root/build/release/kotune"
make_exe="$root/build/release/make_sample_exe"

# The program's own messages in code page 932, as a DOS console gets them.
export LC_ALL=C

rm -rf "$work"
mkdir -p "$work"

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
mkdir -p "$work/small" "$work/cfg50" "$work/cfg500" "$work/large"
"$make_exe" "$work/small/Ko.exe.orig" 131072
write_small_cfg "$work/small/Ko.cfg"
for d in cfg50 cfg500; do "$make_exe" "$work/$d/Ko.exe" 131072; done
write_long_cfg "$work/cfg50/Ko.cfg" 50000000
write_long_cfg "$work/cfg500/Ko.cfg" 500000000
"$make_exe" "$work/large/Ko.exe" 67108864
cp "$work/small/Ko.cfg" "$work/large/Ko.cfg"
# kotune replaces an existing Ko.exe, dropping the old file's pages and blocks
# inside the timed run; dd writes over an existing Ko.new of the same size, so
# it does the same. Case 1 starts each run from fresh copies of both.
printf '#!/bin/sh\ncd "$(dirname "$0")" && cp Ko.exe.orig Ko.exe && cp Ko.exe.orig Ko.new\n' >"$work/small/restore"
chmod +x "$work/small/restore"
"$work/small/restore"
cp "$work/large/Ko.exe" "$work/large/Ko.new"
sync "$work"/*/*

# A run that fails or warns would measure the wrong thing.
check_run() {
  local out
  out=$(cd "$1" && LC_ALL=C.UTF-8 "$kotune") || { log "kotune failed in $1"; printf '%s\n' "$out" >&2; exit 1; }
  if printf '%s' "$out" | grep -q Warning || ! printf '%s' "$out" | grep -q "登録コマンド  *$2個"; then
    log "unexpected kotune output in $1"
    printf '%s\n' "$out" >&2
    exit 1
  fi
}
check_run "$work/small" 60
check_run "$work/large" 60
"$work/small/restore"

# --- measuring ---------------------------------------------------------------
# hyperfine in directory $1, results in $work/$2.csv; the rest are its options.
bench() {
  local dir="$1" name="$2"
  shift 2
  log "hyperfine: $name"
  (cd "$dir" && hyperfine -N --export-csv "$work/$name.csv" "$@" >&2)
}
mean() { awk -F, -v n="$2" '$1 == n { print $2 }' "$work/$1.csv"; }
stddev() { awk -F, -v n="$2" '$1 == n { print $3 }' "$work/$1.csv"; }
# Mean ± standard deviation in milliseconds.
ms() { awk -v m="$(mean "$1" "$2")" -v s="$(stddev "$1" "$2")" 'BEGIN { printf "%.2f ms ± %.2f", m * 1000, s * 1000 }'; }
ratio() { awk -v a="$(mean "$1" "$2")" -v b="$(mean "$1" "$3")" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "missed") }'; }

# The largest peak resident set, in KiB, of three runs of kotune in $1, each
# after $2 (or nothing) has restored the files.
peak_kib() {
  local dir="$1" prepare="$2" best=0 kib i
  for i in 1 2 3; do
    (cd "$dir" && { [ -z "$prepare" ] || "$prepare"; } && /usr/bin/time -v -o "$work/time.txt" "$kotune" >/dev/null)
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    if [ "$kib" -gt "$best" ]; then best=$kib; fi
  done
  echo "$best"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

dd_floor='dd if=Ko.exe of=Ko.new bs=1M conv=fsync status=none'

bench "$work/small" small --warmup 10 --min-runs 100 --prepare "$work/small/restore" \
  -n kotune "$kotune" -n dd "$dd_floor"
small_peak=$(peak_kib "$work/small" "$work/small/restore")

bench "$work/cfg50" cfg50 --warmup 3 --min-runs 20 -n kotune "$kotune" -n wc "wc -l Ko.cfg"
cfg50_peak=$(peak_kib "$work/cfg50" "")
bench "$work/cfg500" cfg500 --warmup 1 --min-runs 5 -n kotune "$kotune" -n wc "wc -l Ko.cfg"
cfg500_peak=$(peak_kib "$work/cfg500" "")

# Each rewrite leaves the same bytes and each dd run the same Ko.new, so the
# large files need no fresh copies (a 64 MiB copy would still be going to disk).
bench "$work/large" large --warmup 3 --min-runs 20 -n kotune "$kotune" -n dd "$dd_floor"
large_peak=$(peak_kib "$work/large" "")

# --- table -------------------------------------------------------------------
r_small=$(ratio small kotune dd)
r50=$(ratio cfg50 kotune wc)
r500=$(ratio cfg500 kotune wc)
r_large=$(ratio large kotune dd)
large_kib=$((67108864 / 1024))
growth=$(awk -v a="$cfg500_peak" -v b="$cfg50_peak" 'BEGIN { printf "%+.1f %%", (a - b) * 100 / b }')
growth_ok=$(awk -v a="$cfg500_peak" -v b="$cfg50_peak" 'BEGIN { d = a - b; if (d < 0) d = -d; print (d * 10 <= b ? "met" : "missed") }')
size50=$(awk -v s="$(stat -c %s "$work/cfg50/Ko.cfg")" 'BEGIN { printf "%.1f MB", s / 1e6 }')
size500=$(awk -v s="$(stat -c %s "$work/cfg500/Ko.cfg")" 'BEGIN { printf "%.1f MB", s / 1e6 }')

cat <<EOF
| Benchmark | kotune | Floor | Ratio | Time target | Peak memory | Memory target |
|---|---|---|---|---|---|---|
| 1. Customization: 128 KiB Ko.exe, Ko.cfg with 60 commands | $(ms small kotune) | dd: $(ms small dd) | ${r_small}× | ≤ 1.2×: $(verdict "$r_small" 1.2) | $(mib "$small_peak") | — |
| 2. Configuration of $size50 | $(ms cfg50 kotune) | wc -l: $(ms cfg50 wc) | ${r50}× | ≤ 8×: $(verdict "$r50" 8) | $(mib "$cfg50_peak") | < 8 MiB: $( [ "$cfg50_peak" -lt 8192 ] && echo met || echo missed) |
| 2. Configuration of $size500 | $(ms cfg500 kotune) | wc -l: $(ms cfg500 wc) | ${r500}× | — | $(mib "$cfg500_peak") ($growth) | within 10 %: $growth_ok |
| 3. Customization: 64 MiB Ko.exe | $(ms large kotune) | dd: $(ms large dd) | ${r_large}× | ≤ 1.5×: $(verdict "$r_large" 1.5) | $(mib "$large_peak") | ≤ $(mib $((large_kib + 8192))): $( [ "$large_peak" -le $((large_kib + 8192)) ] && echo met || echo missed) |

$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, LC_ALL=C, files in $work
EOF
