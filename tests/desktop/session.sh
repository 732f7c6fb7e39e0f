#!/usr/bin/env bash
# What a desktop session knows of the install at PREFIX, made in SESSION for
# the tests that use the loaders as programs do: the shared MIME database
# and the desktop entries' index built in the install (as the packages'
# triggers build them in /usr), and two gdk-pixbuf loaders caches made by
# gdk-pixbuf-query-loaders, as the gdk-pixbuf package's trigger makes its
# own: one holding the installed loader alone (for gdk-pixbuf's API), one
# with the system's loaders too (for whole programs, which draw icons).
#   session.sh PREFIX SESSION QUERY_LOADERS SYSTEM_LOADERS LOADER_DIR
set -euo pipefail
prefix=$1 session=$2 query=$3 system_loaders=$4 loader_dir=$5
rm -rf "$session"
mkdir -p "$session"
update-mime-database "$prefix/share/mime" 2>/dev/null
update-desktop-database "$prefix/share/applications"
"$query" "$prefix/$loader_dir"/*.so >"$session/ecg-loaders.cache"
"$query" "$system_loaders"/*.so "$prefix/$loader_dir"/*.so >"$session/all-loaders.cache" 2>/dev/null
grep -q '"ecg"' "$session/ecg-loaders.cache" || { echo "the installed loader is not in the cache"; exit 1; }
