#!/usr/bin/env bash
# ecgconv --help and its manual page list the same options, with the same
# arguments, and the same exit statuses: an option added to one and not the
# other fails here. Usage: help_matches_man.sh ECGCONV MANUAL_PAGE
set -euo pipefail
ecgconv=$1
manual=$2

help=$("$ecgconv" --help)

# "  -o, --output DIR     write..." -> "-o, --output DIR": the options and
# their upper-case arguments, up to the description (which a long option
# may leave only one space before).
help_options=$(sed -nE 's/^ +(-[^ ].*)$/\1/p' <<<"$help" | sed -E 's/ {2,}.*$//' | awk '{
    tag = ""
    for (i = 1; i <= NF && $i ~ /^(-[A-Za-z0-9?],?|--[A-Za-z0-9-]+(=[A-Z_]+)?,?|[A-Z][A-Z_]*)$/; i++)
      tag = tag (i > 1 ? " " : "") $i
    print tag
  }' | sort)

# The tag after each .TP in a section, as text: "\fB\-o\fR, \fB\-\-output\fR \fIDIR\fR" -> "-o, --output DIR"
section_tags() {
  awk -v want="$1" '
    /^\.SH / { inside = ($0 == ".SH " want); next }
    inside && /^\.TP/ { getline tag; print tag }' "$manual" |
    sed -E 's/^\.[BI] +//; s/\\f[BIRP]//g; s/\\-/-/g; s/"//g' | sort
}
manual_options=$(section_tags OPTIONS)

# "Exit status: 0 when ..., 1 when ..., 2 for ..." -> 0 1 2
help_statuses=$(grep -i '^exit status' <<<"$help" | grep -oE '\b[0-9]+ (when|for|if)\b' | cut -d' ' -f1 | sort)
manual_statuses=$(section_tags "EXIT STATUS")

status=0
compare() {
  local what=$1 from_help=$2 from_manual=$3
  local only_help only_manual
  only_help=$(comm -23 <(echo "$from_help") <(echo "$from_manual"))
  only_manual=$(comm -13 <(echo "$from_help") <(echo "$from_manual"))
  if [ -n "$only_help" ]; then
    echo "$what in --help but not in the manual page:"; sed 's/^/  /' <<<"$only_help"; status=1
  fi
  if [ -n "$only_manual" ]; then
    echo "$what in the manual page but not in --help:"; sed 's/^/  /' <<<"$only_manual"; status=1
  fi
  if [ -z "$from_help" ]; then echo "no $what found in --help"; status=1; fi
}
compare options "$help_options" "$manual_options"
compare "exit statuses" "$help_statuses" "$manual_statuses"
[ "$status" -eq 0 ] && echo "$(wc -l <<<"$help_options") options and $(wc -l <<<"$help_statuses") exit statuses agree"
exit "$status"
