# bench/images.sh: the image cases of bench/run.sh, which sources this file
# and uses its variables ($root, $work, $kotune, $pairs, $make_exe, programs)
# and functions (measure, field, cell, ms, peak_kib, memory).
#
# A 128 KiB Ko.exe as KO.EXE in the root of a 1.44 MB floppy (FAT12, no
# partition table), a 512 MiB disk with one FAT16 partition and a 2 GiB disk
# with one FAT32 partition (sparse files, made by mkfs.fat, sfdisk and mtools),
# customized with `kotune --image=IMAGE` and the Ko.cfg of case 1 in the
# current directory, against two others:
# - image_floor (bench/image_floor.c): the least a crash-safe patch in place
#   does (reads the boot sector, the root directory up to KO.EXE and its
#   chain, journals the old bytes beside the image and flushes that and the
#   directory, writes the block and the time, flushes, removes the journal,
#   flushes the directory); also without the journal (no crash safety), which
#   is all that a patch without one could save;
# - mtools: what users would do instead, KO.EXE copied out with mcopy,
#   customized on the host and copied back (bench/image_round_trip.sh).

image_names=(floppy fat16 fat32)
image_labels=("1.44 MB floppy, FAT12" "512 MiB disk, FAT16" "2 GiB disk, FAT32")

# Makes $work/$1/disk.img of $2 MiB (0: a floppy) with a FAT$3 volume.
write_image() {
  local dir="$work/$1" mib="$2" bits="$3"
  mkdir -p "$dir"
  local image="$dir/disk.img" at=""
  rm -f "$image"
  if [ "$mib" -eq 0 ]; then
    mkfs.fat -C "$image" 1440 >/dev/null
  else
    local type=06
    [ "$bits" -ne 32 ] || type=0c
    truncate -s "${mib}M" "$image"
    echo "start=2048, type=$type" | sfdisk -q "$image"
    mkfs.fat -F "$bits" --offset 2048 "$image" $(((mib - 1) * 1024)) >/dev/null
    at=@@1M
  fi
  "$make_exe" "$dir/Ko.exe" 131072
  mcopy -i "$image$at" "$dir/Ko.exe" ::KO.EXE
  cp "$work/small/Ko.cfg" "$dir/Ko.cfg"
  printf '%s\n' "$image$at" >"$dir/mtools-image"
}

write_images() {
  command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v sfdisk >/dev/null || {
    log "the image cases need mkfs.fat (dosfstools), mcopy (mtools) and sfdisk (fdisk)"
    exit 1
  }
  cc -O2 -static -o "$work/image_floor" "$root/bench/image_floor.c"
  write_image floppy 0 12
  write_image fat16 512 16
  write_image fat32 2048 32
  local name at
  for name in "${image_names[@]}"; do
    # Where the block lies in KO.EXE: one byte behind the signature.
    at=$(grep -obUa "KOTUNE.EXE version 0.20" "$work/$name/Ko.exe" | head -1 | cut -d: -f1)
    printf '%s\n' $((at + 24)) >"$work/$name/block-offset"
    rm "$work/$name/Ko.exe"
    (cd "$work/$name" && "$kotune" --image=disk.img >/dev/null) || { log "kotune --image failed in $name"; exit 1; }
  done
  sync "$work"/*/disk.img
}

measure_images() {
  local name saved=("${programs[@]}")
  for name in "${image_names[@]}"; do
    programs=()
    local i
    for ((i = 0; i < ${#saved[@]}; i += 2)); do
      programs+=("${saved[i]}" "${saved[i + 1]} --image=disk.img")
    done
    programs+=(unjournaled "$work/image_floor --no-journal disk.img $(cat "$work/$name/block-offset") 3236")
    programs+=(mtools "sh $root/bench/image_round_trip.sh $(cat "$work/$name/mtools-image") $kotune")
    measure "$work/$name" "image-$name" 40 3 floor "$work/image_floor disk.img $(cat "$work/$name/block-offset") 3236"
  done
  programs=("${saved[@]}")
}

image_rows() {
  local k name peak verdict
  for k in 0 1 2; do
    name=${image_names[k]}
    peak=$(peak_kib "$work/$name" --image=disk.img)
    row "6. Image patch: ${image_labels[k]}" "image-$name" floor 1.2 "$(memory "$peak" 131072)"
    verdict=$(awk -v a="$(field "image-$name" after 2)" -v m="$(field "image-$name" mtools 2)" \
      'BEGIN { print (a < m ? "after faster: met" : "after faster: missed") }')
    printf '| 6. The floor without the journal | floor: %s | — | %s | — | after / this: %s | — | — |\n' \
      "$(ms "image-$name" floor)" "$(cell "image-$name" unjournaled)" \
      "$(awk -v a="$(field "image-$name" after 2)" -v u="$(field "image-$name" unjournaled 2)" 'BEGIN { printf "%.2f×", a / u }')"
    printf '| 6. The same by mtools: mcopy out, kotune, mcopy back | floor: %s | — | %s | — | %s | — | — |\n' \
      "$(ms "image-$name" floor)" "$(cell "image-$name" mtools)" "$verdict"
  done
}
