#!/usr/bin/env bash
# fuzz/run.sh SECONDS: builds the fuzz targets and runs all six side by side
# for SECONDS each, starting from the seed corpus in fuzz/corpus. New inputs
# go to build/fuzz/corpus, crashes to build/fuzz/crashes; the status is not 0
# when any target crashed or failed a check.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: fuzz/run.sh SECONDS}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=(customize command_entry arguments fat_volume disk_image virtual_disk floppy_image)
# command_entry: the longest entry text the section reader can hand over.
declare -A max_len=([customize]=8192 [command_entry]=765 [arguments]=1024 [fat_volume]=65536 [disk_image]=131072
  [virtual_disk]=65536 [floppy_image]=196608)
declare -A extra=([customize]="-dict=fuzz/customize.dict" [command_entry]="" [arguments]="" [fat_volume]=""
  [disk_image]="" [virtual_disk]="" [floppy_image]="")
pids=()
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/crashes/$target"
  build/fuzz/fuzz/"${target}_fuzzer" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=30 ${extra[$target]} \
    -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$target/" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(awk '/^stat::number_of_executed_units/ {print $2}' "build/fuzz/$target.log")
    echo "$target: ${runs:-?} runs in ${seconds} s, no crash"
  else
    echo "$target: FAILED, see build/fuzz/$target.log and build/fuzz/crashes/$target/"
    tail -n 40 "build/fuzz/$target.log"
    status=1
  fi
done
exit "$status"
