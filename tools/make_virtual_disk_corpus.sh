#!/usr/bin/env bash
# tools/make_virtual_disk_corpus.sh BUILD_DIR: makes the seed corpus of the
# virtual disk fuzzer, fuzz/corpus/virtual_disk/, from a small FAT12 disk
# with Ko.exe (from BUILD_DIR's make_sample_exe) that qemu-img converts into
# each kind that grows as it fills, in the sparse form of fuzz/sparse_image.h.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: tools/make_virtual_disk_corpus.sh BUILD_DIR}"
export PATH="/usr/sbin:/sbin:$PATH" TZ=UTC LC_ALL=C
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=fuzz/corpus/virtual_disk
mkdir -p "$out"

"$build/make_sample_exe" "$scratch/ko.exe" 8192
touch -d '2024-05-06 07:08:11' "$scratch/ko.exe"
raw="$scratch/disk.raw"
mkfs.fat -C -F 12 -S 512 -s 1 -n KOTUNE -i 12345678 "$raw" 360 >/dev/null
mcopy -m -i "$raw" "$scratch/ko.exe" ::KO.EXE

# seed NAME QEMU_IMG_CONVERT_OPTIONS...
seed() {
  local name=$1
  shift
  qemu-img convert -f raw "$@" "$raw" "$scratch/$name"
  "$build/make_fat_seed" "$scratch/$name" "$out/$name"
}

seed dynamic_vhd -O vpc -o subformat=dynamic,force_size=on
seed vdi -O vdi
seed vmdk_sparse -O vmdk -o subformat=monolithicSparse
seed qcow2 -O qcow2 -o cluster_size=4096
seed qcow2_v2 -O qcow2 -o compat=0.10,cluster_size=4096
qemu-img convert -f raw -O qcow2 -o cluster_size=4096 "$raw" "$scratch/snap.qcow2"
qemu-img snapshot -c before "$scratch/snap.qcow2"
"$build/make_fat_seed" "$scratch/snap.qcow2" "$out/qcow2_snapshot"
seed vhdx -O vhdx
seed vhdx_fixed -O vhdx -o subformat=fixed

# A descriptor and its extent in one input: the text, a NUL, the extent file
# (named extent.vmdk, as the fuzzer writes it).
# extent_seed NAME SUBFORMAT EXTENT_SUFFIX
extent_seed() {
  local name=$1
  qemu-img convert -f raw -O vmdk -o "subformat=$2" "$raw" "$scratch/$name.vmdk"
  # qemu-img pads the descriptor with NULs.
  tr -d '\0' < "$scratch/$name.vmdk" | sed "s/\"$name$3\"/\"extent.vmdk\"/" > "$scratch/$name.joined"
  printf '\0' >> "$scratch/$name.joined"
  cat "$scratch/$name$3" >> "$scratch/$name.joined"
  "$build/make_fat_seed" "$scratch/$name.joined" "$out/$name"
}
extent_seed vmdk_flat monolithicFlat -flat.vmdk
extent_seed vmdk_split_sparse twoGbMaxExtentSparse -s001.vmdk
