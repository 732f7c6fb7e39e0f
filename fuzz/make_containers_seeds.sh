#!/usr/bin/env bash
# The container walk's seeds: the archive reader's own (make_archive_seeds.sh),
# and archives holding a Human68k floppy mtools made, a picture and its
# palette in a folder of it, as jlha and Info-ZIP's zip store it:
# make_containers_seeds.sh FOLDER.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
bash "$(dirname "$0")/make_archive_seeds.sh" "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export MTOOLS_SKIP_CHECK=1
mkdir -p DISKS
printf 'x%.0s' $(seq 64) >A.ECG
printf '\0\0\0\0\0\x08\0\x08\0\0\0\0\0\0\0\0EEL .ECG\0\0\0\0\0\0\0\0' >>A.ECG
head -c 512 /dev/zero >A.EPL
mformat -C -i DISKS/DISK1.XDF -t 77 -h 2 -s 8 -S 3 -r 6 -c 1 ::
mmd -i DISKS/DISK1.XDF ::CG
mcopy -i DISKS/DISK1.XDF A.ECG A.EPL ::CG
LC_ALL=C zip -q -9 "$out/zip_holding_a_floppy" DISKS/DISK1.XDF A.ECG
LC_ALL=ja_JP.UTF-8 jlha c2o5 "$work/made.lzh" DISKS/DISK1.XDF >/dev/null 2>&1
cp made.lzh "$out/lzh_holding_a_floppy"
