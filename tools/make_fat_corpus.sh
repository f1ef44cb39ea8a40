#!/usr/bin/env bash
# tools/make_fat_corpus.sh BUILD_DIR: makes the seed corpus of the FAT volume
# fuzzer, fuzz/corpus/fat_volume/, from volumes that mkfs.fat and mtools
# build, with synthetic Ko.exe files from BUILD_DIR's make_sample_exe.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: tools/make_fat_corpus.sh BUILD_DIR}"
export PATH="/usr/sbin:/sbin:$PATH" TZ=UTC LC_ALL=C
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=fuzz/corpus/fat_volume
mkdir -p "$out"

"$build/make_sample_exe" "$scratch/ko.exe" 8192
printf 'other\r\n' >"$scratch/other.txt"
printf 'x%.0s' $(seq 1 600) >"$scratch/small"
touch -d '2024-05-06 07:08:11' "$scratch/ko.exe"

# seed NAME MKFS_OPTIONS KIB: a volume with Ko.exe in the root (its long
# name Ko.exe), a file with a long name alone, and a directory holding one.
seed() {
  local name=$1 options=$2 kib=$3 img="$scratch/$1.img"
  # shellcheck disable=SC2086
  mkfs.fat -C $options -n KOTUNE -i 12345678 "$img" "$kib" >/dev/null
  mcopy -m -i "$img" "$scratch/ko.exe" ::Ko.exe
  mcopy -m -i "$img" "$scratch/other.txt" "::A long name.txt"
  mmd -i "$img" ::SUBDIR
  mcopy -m -i "$img" "$scratch/other.txt" ::SUBDIR/OTHER.TXT
  "$build/make_fat_seed" "$img" "$out/$name"
}

# fragmented NAME MKFS_OPTIONS KIB: Ko.exe in clusters apart from one another.
fragmented() {
  local name=$1 options=$2 kib=$3 img="$scratch/$1.img"
  # shellcheck disable=SC2086
  mkfs.fat -C $options -i 12345678 "$img" "$kib" >/dev/null
  for i in $(seq 0 19); do mcopy -i "$img" "$scratch/small" "::F$i"; done
  for i in $(seq 0 2 19); do mdel -i "$img" "::F$i"; done
  # FAT32's hint of the next free cluster to "unknown": mcopy takes the first free one.
  if [[ "$options" == *"-F 32"* ]]; then
    printf '\xff\xff\xff\xff' | dd of="$img" bs=1 seek=$((512 + 0x1EC)) conv=notrunc status=none
  fi
  mcopy -m -i "$img" "$scratch/ko.exe" ::KO.EXE
  "$build/make_fat_seed" "$img" "$out/$name"
}

seed fat12_floppy "-F 12 -S 512 -s 1" 1440
seed fat12_1024 "-F 12 -S 1024 -s 1" 1232
seed fat16_2048 "-F 16 -S 2048 -s 1" 32768
seed fat32_512 "-F 32 -S 512 -s 1" 40960
fragmented fat12_fragmented "-F 12 -S 512 -s 1" 1440
fragmented fat32_fragmented "-F 32 -S 512 -s 1" 40960
ls -l "$out"
