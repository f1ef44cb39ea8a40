#!/bin/sh
# bench/image_round_trip.sh IMAGE KOTUNE: what users would do instead of
# `kotune --image`: KO.EXE copied out of the image with mtools, customized on
# the host with the Ko.cfg of the current directory, and copied back with its
# new time. IMAGE as mtools takes it (IMAGE@@OFFSET for a partition).
set -e
mcopy -n -i "$1" ::KO.EXE Ko.exe
"$2"
mcopy -o -m -i "$1" Ko.exe ::KO.EXE
