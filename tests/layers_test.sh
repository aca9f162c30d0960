#!/usr/bin/env bash
# The layer check against probe files: each rule refuses an include it forbids and names the
# file, and lets the includes its library may use through; the real tree passes.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
check="$root/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree: a source folder whose libraries hold one allowed file each.
make_tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src"/{core,net,paint,platform,app,ui}
  printf '#include "core/adif.hpp"\n#include <vector>\n#include <fmt/format.h>\n' >"$work/src/core/ok.cpp"
  printf '#include "net/net.hpp"\n#include "core/expected.hpp"\n#include <curl/curl.h>\n' >"$work/src/net/ok.cpp"
  printf '#include "paint/pen.hpp"\n#include "core/rect.hpp"\n#include <imgui.h>\n' >"$work/src/paint/ok.cpp"
  printf '#include "platform/files.hpp"\n#include "core/expected.hpp"\n#include <windows.h>\n#include <SDL.h>\n' \
    >"$work/src/platform/ok.cpp"
  # The application layer may include everything.
  printf '#include "net/net.hpp"\n#include "platform/files.hpp"\n#include "ui/widgets.hpp"\n' >"$work/src/app/ok.cpp"
}

# expect PASS|FAIL LIBRARY LINE: a probe file in the library holding that include line.
expect() {
  make_tree
  printf '%s\n' "$3" >"$work/src/$2/probe.hpp"
  out=$("$check" "$work/src" 2>&1)
  rc=$?
  if [ "$1" = FAIL ] && { [ $rc -eq 0 ] || ! grep -q "probe.hpp" <<<"$out"; }; then
    echo "not refused in $2/: $3" >&2
    failures=$((failures + 1))
  fi
  if [ "$1" = PASS ] && [ $rc -ne 0 ]; then
    echo "refused in $2/: $3" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  fi
}

expect PASS core '#include "core/text.hpp"'
expect FAIL core '#include "net/net.hpp"'
expect FAIL core '#include "app/app.hpp"'
expect FAIL core '#include <imgui.h>'
expect FAIL core '#include <curl/curl.h>'

expect PASS net '#include "core/adif.hpp"'
expect FAIL net '#include "app/app.hpp"'
expect FAIL net '#include "ui/widgets.hpp"'
expect FAIL net '#include "platform/files.hpp"'
expect FAIL net '#include <imgui.h>'

expect PASS paint '#include "paint/fonts.hpp"'
expect FAIL paint '#include "app/app.hpp"'
expect FAIL paint '#include "platform/image_io.hpp"'
expect FAIL paint '#include "ui/palette.hpp"'
expect FAIL paint '#include <SDL.h>'

expect PASS platform '#include "core/image.hpp"'
expect FAIL platform '#include "app/settings.hpp"'
expect FAIL platform '#include "ui/widgets.hpp"'
expect FAIL platform '#include "paint/fonts.hpp"'
expect FAIL platform '  #  include "app/app.hpp"'

if ! out=$("$check" 2>&1); then
  echo "the source tree breaks a layer rule:" >&2
  echo "$out" >&2
  failures=$((failures + 1))
fi
[ $failures -eq 0 ]
