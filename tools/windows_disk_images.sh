#!/usr/bin/env bash
# tools/windows_disk_images.sh make DIR MAKE_SAMPLE_EXE | check DIR
# The Linux side of the Windows suite's disk image tests. "make" puts a
# synthetic Ko.exe (made by MAKE_SAMPLE_EXE, built for this machine) into
# images made by mkfs.fat, mtools, sfdisk and parted, with the containers'
# headers added here; the Windows programs then customize them under wine.
# "check" takes Ko.exe out of each image a Windows run left IMAGE.expected
# beside, with mtools, and compares it with that file (the same run's result
# in a Windows folder), checks its time (12:34:02) and runs fsck.fat -n on the
# volume. Without the tools both say so, and the Windows tests skip.
set -euo pipefail
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1 PATH="/usr/sbin:/sbin:$PATH"
action="${1:?usage: windows_disk_images.sh make DIR MAKE_SAMPLE_EXE | check DIR}"
dir="${2:?DIR}"
images=(floppy.img mbr.vhd pc98.hdi)

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
be32() { printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }

make() {
  local sample="${3:?MAKE_SAMPLE_EXE}" tool
  rm -rf "$dir"
  mkdir -p "$dir"
  for tool in mkfs.fat fsck.fat mcopy sfdisk parted; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is not installed" >"$dir/SKIP"
      echo "disk images for the Windows tests: $tool is not installed; they skip"
      return 0
    fi
  done
  "$sample" "$dir/KO.EXE"
  touch -d '2024-05-06 12:34:56' "$dir/KO.EXE"

  # A 1440 KiB FAT12 floppy, bare.
  truncate -s 1440K "$dir/floppy.img"
  mkfs.fat -F 12 -n FLOPPY "$dir/floppy.img" >/dev/null
  mcopy -m -i "$dir/floppy.img" "$dir/KO.EXE" ::KO.EXE
  echo 0 >"$dir/floppy.img.offset"

  # FAT16 in the first partition of an MBR, in a fixed VHD.
  truncate -s 8M "$dir/volume"
  mkfs.fat -F 16 -s 1 -n MBR "$dir/volume" >/dev/null
  mcopy -m -i "$dir/volume" "$dir/KO.EXE" ::KO.EXE
  truncate -s 10M "$dir/mbr.vhd"
  echo 'start=2048, size=16384, type=6' | sfdisk -q --no-reread --no-tell-kernel "$dir/mbr.vhd" >/dev/null 2>&1
  dd if="$dir/volume" of="$dir/mbr.vhd" bs=1M seek=1 conv=notrunc,sparse status=none
  {
    printf 'conectix'; be32 2; be32 65536; be32 4294967295; be32 4294967295; be32 0; printf 'ktun'; be32 0; be32 0
    be32 0; be32 10485760; be32 0; be32 10485760; be32 0; be32 2; head -c 448 /dev/zero
  } >"$dir/footer"
  # The checksum at 64: the ones' complement of the sum of the footer's bytes.
  sum=$(od -An -v -tu1 "$dir/footer" | tr -s ' ' '\n' | awk 'NF { s += $1 } END { print s }')
  be32 $((~sum & 0xFFFFFFFF)) | dd of="$dir/footer" bs=1 seek=64 conv=notrunc status=none
  cat "$dir/footer" >>"$dir/mbr.vhd"
  rm "$dir/footer"
  echo 1048576 >"$dir/mbr.vhd.offset"

  # FAT16 of 1024-byte sectors in a PC-98 partition (parted's), in an HDI.
  rm -f "$dir/volume"
  truncate -s 8M "$dir/volume"
  mkfs.fat -F 16 -S 1024 -s 1 -n PC98 "$dir/volume" >/dev/null
  mcopy -m -i "$dir/volume" "$dir/KO.EXE" ::KO.EXE
  truncate -s 10M "$dir/disk"
  parted -s "$dir/disk" mklabel pc98 mkpart primary fat16 1MiB 9MiB 2>/dev/null
  dd if="$dir/volume" of="$dir/disk" bs=1M seek=1 conv=notrunc,sparse status=none
  { le32 0; le32 0; le32 4096; le32 10485760; le32 512; le32 32; le32 4; le32 160; head -c 4064 /dev/zero; cat "$dir/disk"; } >"$dir/pc98.hdi"
  echo $((4096 + 1048576)) >"$dir/pc98.hdi.offset"
  rm -f "$dir/volume" "$dir/disk"
}

check() {
  if [ -e "$dir/SKIP" ]; then
    echo "disk images for the Windows tests: $(cat "$dir/SKIP"); nothing to check"
    return 0
  fi
  local image offset status=0 checked=0
  for image in "${images[@]}"; do
    [ -e "$dir/$image.expected" ] || continue
    offset=$(cat "$dir/$image.offset")
    rm -f "$dir/taken-out" "$dir/volume"
    mcopy -n -m -i "$dir/$image@@$offset" ::KO.EXE "$dir/taken-out"
    if ! cmp -s "$dir/taken-out" "$dir/$image.expected"; then
      echo "$image: Ko.exe as mcopy takes it out differs from the Windows folder's customization"
      status=1
    fi
    if [ "$(date -u -r "$dir/taken-out" '+%F %T')" != "2024-05-06 12:34:02" ]; then
      echo "$image: Ko.exe's time is $(date -u -r "$dir/taken-out" '+%F %T'), expected 2024-05-06 12:34:02"
      status=1
    fi
    dd if="$dir/$image" of="$dir/volume" bs=512 skip=$((offset / 512)) count=16384 status=none
    if [ "$image" = floppy.img ]; then cp "$dir/$image" "$dir/volume"; fi
    if ! fsck.fat -n "$dir/volume" >"$dir/fsck.log" 2>&1; then
      echo "$image: fsck.fat -n: $(cat "$dir/fsck.log")"
      status=1
    fi
    checked=$((checked + 1))
  done
  echo "disk images for the Windows tests: $checked checked"
  return "$status"
}

case "$action" in
  make) make "$@" ;;
  check) check ;;
  *) echo "usage: windows_disk_images.sh make DIR MAKE_SAMPLE_EXE | check DIR" >&2; exit 2 ;;
esac
