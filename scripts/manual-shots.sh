#!/usr/bin/env bash
# Renders the pictures of the HTML manuals with the program itself, under a virtual X server,
# each run in a fresh temporary home so that no settings of this machine show up.
# Usage: scripts/manual-shots.sh [path to mota-lotw]   (default: build/release/mota-lotw)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$here/build/release/mota-lotw}
out=$here/docs/img
[ -x "$exe" ] || { echo "no program at $exe: build it first" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One picture: the file name, then the program's options before --screenshot/--banner.
shot() {
  local name=$1 mode=$2
  shift 2
  local home="$work/$name"
  mkdir -p "$home"
  # No session bus: nothing may be started through X11 and left behind.
  XDG_CONFIG_HOME="$home" DBUS_SESSION_BUS_ADDRESS=disabled: \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$exe" "$@" "$mode" "$work/$name.png"
  install -m 644 "$work/$name.png" "$out/$name.png"
  echo "$out/$name.png"
}

shot welcome_it --screenshot
shot welcome_en --screenshot --en
shot window_it --screenshot --demo
shot window_en --screenshot --demo --en
shot awards_it --screenshot --demo --award
shot awards_en --screenshot --demo --en --award
shot was_it --screenshot --demo --award-was
shot was_en --screenshot --demo --en --award-was
shot banner --banner
