#!/usr/bin/env bash
# The picture programs of Debian 12 with the installed loaders, each run once
# under Xvfb on the sample (pic.ECG beside pic.EPL) and judged by what its
# window shows: ecgconv's PNG of the sample found pixel for pixel on the
# screen in its colours, in the grey ramp, or not at all. The table is the
# README's; a program that shows otherwise fails the test.
#   viewers_test.sh PREFIX SESSION SCREEN_SHOWS ECGCONV SAMPLES WORK
set -uo pipefail
source "$(dirname "$0")/x_session.sh"
start_session "$@"
# name, what it must show, seconds to wait, the command
while read -r name expected seconds command; do
  [ -n "$name" ] || continue
  if ! command -v "${command%% *}" >/dev/null; then
    fail "${command%% *} is not installed"
    continue
  fi
  use_home "$name"
  # Ristretto with the pictures' rule appended to libmagic's, as the README
  # tells its users.
  [ "$name" = ristretto-magic ] && export MAGIC=$prefix/share/vemlot/x680x0-ecg.magic:/usr/share/misc/magic
  # shellcheck disable=SC2086 # the command's words
  got=$(show "$name" "$seconds" $command "$work/pic.ECG")
  unset MAGIC
  if [ "$got" = "$expected" ]; then
    echo "ok: $name shows $got"
  else
    fail "$name shows $got, not $expected (its screen: $work/$name.png)"
  fi
done <<'PROGRAMS'
eog              colours 20 eog
ristretto        none    8  ristretto
ristretto-magic  colours 20 ristretto
gthumb           none    8  gthumb
geeqie           none    8  geeqie
feh              colours 20 feh
nsxiv            colours 20 nsxiv
PROGRAMS
[ "$failures" -eq 0 ] || { echo "$failures programs showed otherwise"; exit 1; }
