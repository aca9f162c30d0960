#!/usr/bin/env bash
# Renders the pictures of the HTML manuals with the program itself, under a virtual X server,
# each run in a fresh temporary home so that no settings of this machine show up.
# Usage: scripts/manual-shots.sh [path to mota-lotw]   (default: build/release/mota-lotw)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$here/build/release/mota-lotw}
out=$here/docs/img
[ -x "$exe" ] || { echo "no program at $exe: build it first" >&2; exit 1; }
for tool in xvfb-run pngquant cc; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup.sh" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Without a window manager the new window takes the keyboard focus and sees the pointer, which
# sits in the middle of the screen, so a table line would show as hovered in every picture.
# This helper holds the pointer and keeps the focus away from every window while a picture is made.
cat >"$work/unfocus.c" <<'C'
#include <X11/Xlib.h>
#include <unistd.h>
int main(void) {
    Display* d = XOpenDisplay(0);
    if (!d) return 1;
    XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    for (int i = 0; i < 3000; ++i) {
        XSetInputFocus(d, None, RevertToNone, CurrentTime);
        XSync(d, False);
        usleep(20000);
    }
    return 0;
}
C
cc -O1 -o "$work/unfocus" "$work/unfocus.c" -lX11

# One picture: the file name, then the program's options before --screenshot/--banner.
shot() {
  local name=$1 mode=$2
  shift 2
  local home="$work/$name"
  mkdir -p "$home"
  # No session bus: nothing may be started through X11 and left behind.
  XDG_CONFIG_HOME="$home" DBUS_SESSION_BUS_ADDRESS=disabled: \
    xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" sh -c '"$1" & helper=$!; shift; "$@"; status=$?; kill $helper; exit $status' \
    sh "$work/unfocus" "$exe" "$@" "$mode" "$work/$name.png"
  # Fewer colours, the same look: a third of the bytes (kept as it is when that would show).
  pngquant --quality=80-100 --speed 1 --strip --force --output "$work/$name.png" "$work/$name.png" || [ $? -eq 99 ]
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
