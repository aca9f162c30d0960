#!/usr/bin/env bash
# The Windows check: builds the Windows program and its tests (every project source with
# -Werror), then runs the tests under Wine on a virtual display, the program's own
# screenshot run included.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=${JOBS:-$(nproc)}
start=$SECONDS
scripts/build-windows.sh
echo "   Windows build: $((SECONDS - start)) s"
# Wine's first process starts the prefix's desktop, which every later window needs: it must
# start on the test display, so the whole run, the prefix's start included, is inside it.
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" bash -c '
  set -e
  scripts/wine-run.sh cmd /c exit >/dev/null 2>&1
  status=0
  # A test that fails is run once more: under a loaded machine Wine itself has crashed in its own
  # library now and then; both runs show in the output.
  ctest --test-dir build/windows --output-on-failure -j "$1" --timeout 600 --repeat until-pass:2 || status=$?
  # Wine leaves no process behind: wait for the prefix to shut down.
  WINEPREFIX="${MOTA_WINEPREFIX:-$PWD/build/wine}" wineserver -w || true
  if [ -d build/windows/wine-125 ]; then WINEPREFIX=$PWD/build/windows/wine-125 wineserver -w || true; fi
  exit $status' windows-check "$jobs"
echo "   Windows check: $((SECONDS - start)) s"
