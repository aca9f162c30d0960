#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own Wine prefix (build/wine), quietly.
# CMake uses it to run the Windows tests: scripts/test-windows.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${MOTA_WINEPREFIX:-$here/build/wine}"
export WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs .NET or the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi
exec wine "$@"
