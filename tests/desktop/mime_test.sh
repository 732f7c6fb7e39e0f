#!/usr/bin/env bash
# The installed MIME package as GIO reads it: put into a user's data folder
# of its own (XDG_DATA_HOME) and its database made by update-mime-database,
# each name gets its type, in any case.
#   mime_test.sh PREFIX SAMPLES WORK
set -euo pipefail
prefix=$1 samples=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=/usr/share
mkdir -p "$XDG_DATA_HOME/mime"
cp -r "$prefix/share/mime/packages" "$XDG_DATA_HOME/mime/"
update-mime-database "$XDG_DATA_HOME/mime"

failed=0
# name, what it holds, the type GIO must give
while read -r name content type; do
  cp "$samples/$content" "$work/$name"
  got=$(gio info -a standard::content-type "$work/$name" | sed -n 's/^ *standard::content-type: //p')
  if [ "$got" = "$type" ]; then
    echo "ok: $name is $got"
  else
    echo "FAILED: $name is ${got:-nothing}, not $type"
    failed=1
  fi
done <<'CASES'
X.ECG      vemlot.ECG  image/x-x680x0-ecg
x.ecg      vemlot.ECG  image/x-x680x0-ecg
Mixed.Ecg  vemlot.ECG  image/x-x680x0-ecg
a.b.ECG    vemlot.ECG  image/x-x680x0-ecg
X.EPL      vemlot.EPL  application/x-x680x0-epl
default.epl vemlot.EPL application/x-x680x0-epl
CASES
exit $failed
