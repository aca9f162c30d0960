#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own Wine prefix (build/wine), quietly.
# CMake uses it to run the Windows tests: scripts/test-windows.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${MOTA_WINEPREFIX:-$here/build/wine}"
export WINEDEBUG=-all
# Wine writes file names on the Unix side in the locale's encoding: with none set, as on a minimal
# system, no name outside ASCII could be made.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
# No Mono or Gecko installers: nothing here needs .NET or the HTML engine. No crash debugger
# either: a program that crashes ends at once, failing its test, instead of waiting for one.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  # A prefix of a scaled display (MOTA_WINE_DPI: 120 is Windows' 125 %, 144 its 150 %), set as a
  # user sets it; each program reads it when it starts.
  if [ -n "${MOTA_WINE_DPI:-}" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$MOTA_WINE_DPI" /f >/dev/null 2>&1
  fi
fi
exec wine "$@"
