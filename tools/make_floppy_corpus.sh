#!/usr/bin/env bash
# tools/make_floppy_corpus.sh MAKE_SAMPLE_EXE MAKE_FLOPPY_SEEDS: writes the
# seed corpus of the floppy_image fuzz target (fuzz/corpus/floppy_image):
# the smallest FAT12 floppy that holds a Ko.exe, made by mkfs.fat and mtools,
# in each PC-98 floppy format, sound and damaged.
set -euo pipefail
cd "$(dirname "$0")/.."
make_sample_exe="${1:?usage: tools/make_floppy_corpus.sh MAKE_SAMPLE_EXE MAKE_FLOPPY_SEEDS}"
make_floppy_seeds="${2:?usage: tools/make_floppy_corpus.sh MAKE_SAMPLE_EXE MAKE_FLOPPY_SEEDS}"
out=fuzz/corpus/floppy_image
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1

# 48 KiB: 3 cylinders of 2 heads and 8 sectors of 1024 bytes, as on a 1.2 MB floppy.
"$make_sample_exe" "$scratch/KO.EXE"
touch -d '2024-05-06 12:34:56' "$scratch/KO.EXE"
truncate -s 48K "$scratch/floppy"
mkfs.fat -F 12 -S 1024 -s 1 -r 32 -f 1 -R 1 -g 2/8 -n TINY "$scratch/floppy" >/dev/null
mcopy -m -i "$scratch/floppy" "$scratch/KO.EXE" ::KO.EXE
"$make_floppy_seeds" "$scratch/floppy" 8 "$out"
