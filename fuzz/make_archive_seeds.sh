#!/usr/bin/env bash
# The archive target's seeds, made by the tools the archive tests use (jlha,
# Info-ZIP's zip, Python's zipfile): make_archive_seeds.sh FOLDER. Small
# archives of each header level and method, with a folder, a Shift-JIS
# name, a name climbing out, and a ZIP inside a ZIP.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p CG
printf 'EEL picture body %.0s' $(seq 40) >CG/A.ECG
head -c 512 /dev/zero >CG/A.EPL
printf 'x%.0s' $(seq 300) >"$(printf '\x95\x5c.ECG')"
export LC_ALL=ja_JP.UTF-8
# jlha stores the name in Shift-JIS: 表 is 0x95 0x5C, a second byte that is
# '\'; the half-width ｶﾞ and 鰯's second byte are bytes past 0xBF.
printf 'x%.0s' $(seq 300) >表ｶﾞ鰯.ECG
for command in c0o5 c1o5 c2o5 c1z c2o6 c2o7; do
  rm -f made.lzh
  jlha "$command" made.lzh CG/A.ECG CG/A.EPL 表ｶﾞ鰯.ECG >/dev/null 2>&1
  cp made.lzh "$out/lzh_$command"
done
export LC_ALL=C
zip -q -0 "$out/zip_stored" CG/A.ECG CG/A.EPL "$(printf '\x95\x5c.ECG')"
zip -q -9 "$out/zip_deflated" CG/A.ECG CG/A.EPL
zip -q -9 inner.zip CG/A.ECG
zip -q -0 "$out/zip_in_zip" inner.zip
PYTHONWARNINGS=ignore python3 - "$out/zip_utf8_and_climbing" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('表紙/A.ECG', b'EEL ' * 64)
    z.writestr('../OUT.ECG', b'x' * 10)
    z.writestr('DUP.ECG', b'1')
    z.writestr('DUP.ECG', b'2')
PY
