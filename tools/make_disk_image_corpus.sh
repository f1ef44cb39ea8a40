#!/usr/bin/env bash
# tools/make_disk_image_corpus.sh MAKE_SAMPLE_EXE: writes the seed corpus of
# the disk_image fuzz target (fuzz/corpus/disk_image) with mkfs.fat and
# mtools: small images of each kind, sound ones and ones that lie.
set -euo pipefail
cd "$(dirname "$0")/.."
make_sample_exe="${1:?usage: tools/make_disk_image_corpus.sh MAKE_SAMPLE_EXE}"
out=fuzz/corpus/disk_image
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1

# Little-endian numbers as bytes, for the headers.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
at() { dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# The smallest FAT12 volume that holds a Ko.exe: 40 KiB, one FAT, 16 root entries.
"$make_sample_exe" "$scratch/KO.EXE"
touch -d '2024-05-06 12:34:56' "$scratch/KO.EXE"
truncate -s 40K "$scratch/floppy"
mkfs.fat -F 12 -S 512 -s 1 -r 16 -f 1 -R 1 -n TINY "$scratch/floppy" >/dev/null
mcopy -m -i "$scratch/floppy" "$scratch/KO.EXE" ::KO.EXE
cp "$scratch/floppy" "$out/floppy"

# The same behind an MBR, in the partition at sector 2.
{ head -c 1024 /dev/zero; cat "$scratch/floppy"; } >"$out/mbr"
{ le32 0; le32 1; le32 2; le32 80; } | at "$out/mbr" 446
printf '\x55\xaa' | at "$out/mbr" 510

# An HDI header (4 heads, 4 sectors, 512 bytes, 5 cylinders) before it.
{ le32 0; le32 0; le32 32; le32 40960; le32 512; le32 4; le32 4; le32 5; cat "$scratch/floppy"; } >"$out/hdi"

# A fixed VHD: the volume, then its footer.
cp "$scratch/floppy" "$out/vhd"
{ printf 'conectix'; head -c 40 /dev/zero; printf '\0\0\0\0\0\0\xa0\0'; printf '\0\0\0\0\0\0\0\x02'; head -c 448 /dev/zero; } >>"$out/vhd"

# A chain of logical partitions that comes back to its start.
head -c 2048 /dev/zero >"$out/logical_loop"
{ le32 0; le32 5; le32 2; le32 2; } | at "$out/logical_loop" 446
{ le32 0; le32 5; le32 0; le32 2; } | at "$out/logical_loop" $((1024 + 462))
printf '\x55\xaa' | at "$out/logical_loop" 510
printf '\x55\xaa' | at "$out/logical_loop" $((1024 + 510))

# A PC-98 IPL and a table whose partition lies on a head the disk lacks.
head -c 1024 /dev/zero >"$out/pc98"
printf '\xcb\0\0\0IPL1' | at "$out/pc98" 0
printf '\x55\xaa' | at "$out/pc98" 510
printf '\x20\x91\0\0\0\0\0\0\0\x07\x01\0\0\0\x02\0' | at "$out/pc98" 512
