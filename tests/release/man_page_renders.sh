#!/usr/bin/env bash
# A manual page renders without a warning from man or groff, has the NAME line
# whatis and apropos read, and the sections a reader looks for.
# Usage: man_page_renders.sh PAGE (plain or gzipped)
set -euo pipefail
page=$1

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings -l $page:"; echo "$warnings"; exit 1
fi
lexgrog "$page"

text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
missing=0
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES FILES; do
  grep -qx "$section" <<<"$text" || { echo "no $section section"; missing=1; }
done
exit "$missing"
