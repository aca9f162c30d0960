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
# One wineboot before the tests start in parallel, each in the same prefix.
scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir build/windows --output-on-failure -j "$jobs" --timeout 600
echo "   Windows check: $((SECONDS - start)) s"
