#!/usr/bin/env bash
# Opens each HTML manual in headless Chromium: no console message, every picture loaded, nothing
# fetched from outside. A copy of the manual carries a small check that records, once the page
# has loaded, which <img> elements have no pixels. A screenshot of each manual is left in OUT.
# Usage: manual_check.sh DOCS_DIR OUT_DIR
set -euo pipefail
docs=$1
out=$2
browser=$(command -v chromium || true)
[ -n "$browser" ] || { echo "chromium is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(--headless --disable-gpu --disable-background-networking --disable-component-update --disable-sync
  --no-first-run --enable-logging=stderr --v=0 --virtual-time-budget=5000)
# Chromium refuses to run as root inside its sandbox.
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

check='<script>addEventListener("load",()=>{const e=document.documentElement;'
check+='const bad=[...document.images].filter(i=>!i.complete||i.naturalWidth===0).map(i=>i.getAttribute("src"));'
check+='e.dataset.images=document.images.length;e.dataset.broken=bad.join(" ");e.dataset.checked="yes";});</script>'

failed=0
bad=0
problem() {
  echo "$manual: $*" >&2
  bad=1
  failed=1
}
for manual in Manual_EN.html Manuale_IT.html; do
  bad=0
  page="$docs/$manual"
  [ -f "$page" ] || { problem "missing"; continue; }
  # Self-contained: no scripts, style sheets, fonts or pictures from anywhere else.
  if grep -nEi '<script|<link|@import|url\(|(src|href)="(https?:|//|file:)' "$page" >&2; then
    problem "refers to something outside the docs folder"
  fi

  copy="$work/docs-$manual"
  cp -r "$docs" "$copy"
  awk -v check="$check" '{ i = index($0, "</body>"); if (i) $0 = substr($0, 1, i - 1) check substr($0, i); print }' \
    "$page" >"$copy/$manual"
  "$browser" "${flags[@]}" --user-data-dir="$work/profile-$manual" --dump-dom "file://$copy/$manual" \
    >"$work/dom.html" 2>"$work/log.txt" || true
  grep -q 'data-checked="yes"' "$work/dom.html" || problem "the page did not finish loading"
  grep -qE 'data-images="[1-9][0-9]*"' "$work/dom.html" || problem "no pictures"
  broken=$(grep -oE 'data-broken="[^"]*"' "$work/dom.html" | head -n 1 || true)
  [ "$broken" = 'data-broken=""' ] || problem "pictures not loaded: $broken"
  if grep ':CONSOLE' "$work/log.txt" >&2; then problem "console messages"; fi

  shot="$out/${manual%.html}.png"
  rm -f "$shot"
  "$browser" "${flags[@]}" --user-data-dir="$work/shot-$manual" --hide-scrollbars --window-size=1280,2400 \
    --screenshot="$shot" "file://$(cd "$docs" && pwd)/$manual" >/dev/null 2>&1 || true
  [ -s "$shot" ] || problem "no screenshot"
  [ $bad -ne 0 ] || echo "$manual: ok, $(grep -oE 'data-images="[0-9]+"' "$work/dom.html"), screenshot $shot"
done
exit $failed
