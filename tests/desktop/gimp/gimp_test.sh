#!/usr/bin/env bash
# The installed GIMP plug-in as GIMP runs it: gimp-console in batch mode,
# with a profile of the test's own whose plug-in path holds GIMP's plug-ins
# and the install's, driven by Script-Fu (checks.scm) through every check
# in one start, since GIMP starts slowly. What GIMP opens must show
# ecgconv's pixels; what it exports must be the files ecgconv writes.
#   gimp_test.sh PREFIX PLUGIN_DIR GIMP_CONSOLE GIMP_LIB GIMP_DATA ECGCONV SAME_PNG_PIXELS SAMPLES WORK
# PLUGIN_DIR is the plug-in's folder below PREFIX; GIMP_LIB and GIMP_DATA
# are GIMP's own folders (/usr/lib/gimp/2.0, /usr/share/gimp/2.0).
set -uo pipefail
prefix=$1 plugin_dir=$2 gimp_console=$3 gimp_lib=$4 gimp_data=$5 ecgconv=$6 same_png_pixels=$7 samples=$8 work=$9
gimp_plug_ins=$gimp_lib/plug-ins gimp_scripts=$gimp_data/scripts
checks=$(cd "$(dirname "$0")" && pwd)/checks.scm
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work/profile/gradients" "$work/gimp" "$work/ecgconv" "$work/out" "$work/kept" "$work/made"
[ -x "$prefix/$plugin_dir/file-ecg" ] || { echo "FAIL: no plug-in at $prefix/$plugin_dir"; exit 1; }
# Of GIMP's own plug-ins only the two the checks use (Script-Fu, PNG), since
# a new profile starts by asking every plug-in on its path what it does, and
# the installed one, which sits in a folder of its own below its plug-in
# folder.
mkdir -p "$work/gimp-plug-ins"
for own in script-fu file-png; do ln -s "$gimp_plug_ins/$own" "$work/gimp-plug-ins/$own"; done
# Script-Fu reads every script on its path each time it starts, once a -b;
# the checks need only its own start-up files.
mkdir -p "$work/scripts"
ln -s "$gimp_scripts"/*.init "$work/scripts/"
printf '(plug-in-path "%s:%s")\n(script-fu-path "%s")\n' "$work/gimp-plug-ins" "$(dirname "$prefix/$plugin_dir")" \
  "$work/scripts" >"$work/profile/gimprc"
cd "$work"

# The pictures: the sample with its palette, in lower case, alone (the grey
# ramp), quantised by the encoder, damaged, and a trailer alone claiming
# 65535 x 65535.
cp "$samples/vemlot.ECG" "$samples/vemlot.EPL" .
cp vemlot.ECG lower.ecg && cp vemlot.EPL lower.epl
cp vemlot.ECG grey.ECG
trailer() {  # TYPE WIDTH HEIGHT: a trailer as format/trailer.h lays it out
  local byte
  byte() { printf "\\$(printf %03o "$1")"; }
  printf '\0\0\0\0'; byte $(($2 >> 8)); byte $(($2 & 255)); byte $(($3 >> 8)); byte $(($3 & 255))
  printf '\0\0\0\0\0\0\0\0EEL %s\0\0\0\0\0\0\0\0' "$1"
}
{ head -c 250 vemlot.ECG; trailer .ECG 100 50; } >damaged.ECG
trailer .ECG 65535 65535 >claims.ECG
"$ecgconv" -o made vemlot.ECG >/dev/null 2>&1 &&
  "$ecgconv" --to-ecg --colours 64 -o made made/vemlot.png >/dev/null 2>&1 &&
  mv made/vemlot.ECG quantised.ECG && mv made/vemlot.EPL quantised.EPL || fail "ecgconv made no quantised picture"
cp vemlot.ECG kept/other.ECG && printf 'another picture uses this palette' >kept/other.EPL
"$ecgconv" -o ecgconv vemlot.ECG lower.ecg grey.ECG quantised.ECG >/dev/null 2>&1 || fail "ecgconv -o"

# One GIMP for every check. The checks that must succeed run in one
# Script-Fu; each that must fail runs in a -b of its own, which GIMP reports
# on its own and goes past. Each -b is a Script-Fu of its own, so each loads
# the checks.
succeeding=""
for picture in vemlot.ECG lower.ecg grey.ECG quantised.ECG damaged.ECG; do
  succeeding+=" (vemlot-open \"$work/$picture\" \"$work/gimp/$picture.png\")"
done
succeeding+=" (vemlot-export \"$work/vemlot.ECG\" \"$work/out/vemlot.ECG\" 0)
  (vemlot-save-as \"$work/quantised.ECG\" \"$work/out/quantised.ecg\")
  (vemlot-save-as \"$work/made/vemlot.png\" \"$work/out/from-png.ECG\")
  (vemlot-off-lattice \"$work/vemlot.ECG\" \"$work/gimp/off.png\" \"$work/out/off.ECG\")
  (vemlot-export \"$work/grey.ECG\" \"$work/kept/replaced.ECG\" 1)"
failing=("(vemlot-open \"$work/claims.ECG\" \"$work/gimp/claims.ECG.png\")"
         "(vemlot-export-new RGB \"$work/out/rgb.ECG\")"
         "(vemlot-export-new GRAY \"$work/out/grey.ECG\")"
         "(vemlot-save-as \"$work/vemlot.ECG\" \"$work/kept/other.ECG\")"
         "(vemlot-export \"$work/grey.ECG\" \"$work/kept/other.ECG\" 0)")
batch=(-b "(begin (load \"$checks\") $succeeding (gimp-message \"vemlot: the succeeding checks ran\"))")
for check in "${failing[@]}"; do batch+=(-b "(begin (load \"$checks\") $check)"); done
batch+=(-b '(gimp-quit 0)')
cp kept/other.EPL kept/replaced.EPL
# A home of its own, so that nothing of a user's GIMP is read or written.
HOME="$work/home" GIMP2_DIRECTORY="$work/profile" timeout 300 "$gimp_console" -i -d -f --stack-trace-mode never \
  "${batch[@]}" >gimp.log 2>&1
status=$?
[ "$status" -eq 0 ] || fail "gimp-console ended with status $status"
grep -qF 'vemlot: the succeeding checks ran' gimp.log || fail "a check that must succeed failed"
[ "$(grep -c 'batch command experienced an execution error' gimp.log)" -eq "${#failing[@]}" ] ||
  fail "not exactly the ${#failing[@]} checks that must fail failed"
said() { grep -qF -- "$1" gimp.log || fail "GIMP did not say: $1"; }

# Open: every pixel as ecgconv shows it; the grey ramp and damage said.
for picture in vemlot.ECG lower.ecg grey.ECG quantised.ECG; do
  "$same_png_pixels" "gimp/$picture.png" "ecgconv/${picture%.*}.png" || fail "$picture opens other than ecgconv's PNG"
done
said "No palette for '$work/grey.ECG' (NAME.EPL or default.epl beside it): it opens in the grey ramp"
said "'$work/damaged.ECG' is damaged: it holds 3 of its 50 rows"
file gimp/damaged.ECG.png | grep -q '100 x 3' || fail "the damaged picture is not its 3 rows: $(file -b gimp/damaged.ECG.png)"
[ ! -e gimp/claims.ECG.png ] || fail "a trailer alone opened"
said "claims.ECG': it holds no row of pixels"

# Export: the very files, whether GIMP read the ECG picture or ecgconv's PNG.
cmp -s out/vemlot.ECG vemlot.ECG || fail "the sample exported is not the sample"
cmp -s out/vemlot.EPL vemlot.EPL || fail "the sample's palette exported is not its palette"
cmp -s out/quantised.ecg quantised.ECG && cmp -s out/quantised.EPL quantised.EPL ||
  fail "the quantised picture exported is not the picture"
cmp -s out/from-png.ECG vemlot.ECG || fail "ecgconv's PNG exported from GIMP is not the sample"
# Off the lattice: snapped as ecgconv --to-ecg snaps the same colour map.
mkdir -p snapped && "$ecgconv" --to-ecg -o snapped gimp/off.png >/dev/null 2>&1 || fail "ecgconv --to-ecg off.png"
cmp -s out/off.ECG snapped/off.ECG && cmp -s out/off.EPL snapped/off.EPL ||
  fail "the off-lattice colour map is not snapped as ecgconv snaps it"
said "3 of the colour map's 256 colours are not ones the X680x0 shows: '$work/out/off.EPL' holds the nearest"

# Refusals: RGB and grey images, naming the menu; a palette that is
# another's, untouched unless replace-palette says so.
said "this image is RGB. Choose its colours with Image > Mode > Indexed"
said "this image is grey. Choose its colours with Image > Mode > Indexed"
[ ! -e out/rgb.ECG ] && [ ! -e out/rgb.EPL ] && [ ! -e out/grey.ECG ] || fail "a refused image left files"
said "'$work/kept/other.EPL' is already there with other colours; it is replaced only when replace-palette is TRUE"
cmp -s kept/other.ECG vemlot.ECG || fail "the refused export changed kept/other.ECG"
[ "$(cat kept/other.EPL)" = 'another picture uses this palette' ] || fail "another picture's palette was replaced"
cmp -s kept/replaced.ECG grey.ECG || fail "replace-palette TRUE did not export"
[ "$(stat -c %s kept/replaced.EPL)" = 544 ] || fail "replace-palette TRUE did not replace the palette"
[ -z "$(find out kept -name '.*' -type f)" ] || fail "temporary files left behind: $(find out kept -name '.*')"

if [ "$failures" -ne 0 ]; then
  echo "--- gimp.log"; cat gimp.log
  exit 1
fi
echo "GIMP: every check passed"
