#!/usr/bin/env bash
# Fails when a library reaches into a layer it must not know. Dependencies point one way,
# ui -> app -> paint, net, platform -> core:
#   core      its own headers and the standard, fmt, ICU and JSON ones only;
#   net       core and its own: no GUI toolkit, no App, no view;
#   paint     core and its own: draws on the toolkit's lists, knows no App and no platform;
#   platform  core and its own: no App, no view, no painter.
# The application layer (app, ui) may include every library.
# Usage: check-layers.sh [source folder]  (the repository's src/ when none is given)
set -uo pipefail
cd "$(dirname "$0")/.."
src=${1:-src}
status=0

# The #include lines of a library's files.
includes() { grep -HnE '^\s*#\s*include\s*[<"]' "$src/$1"/*.cpp "$src/$1"/*.hpp 2>/dev/null; }

# complain LIBRARY WHAT LINES
complain() {
  [ -z "$3" ] && return
  echo "$src/$1/ $2:" >&2
  echo "$3" >&2
  status=1
}

# Our own headers outside the library and core.
others() {
  includes "$1" | grep -E '#\s*include\s*"' | grep -vE "#\s*include\s*\"(core|$1)/[a-z0-9_]+\.hpp\""
}

complain core "includes from outside the logic library" "$(
  includes core | grep -vE '#\s*include\s*"core/[a-z_]+\.hpp"' |
    grep -vE '#\s*include\s*<([a-z_]+(\.h)?|fmt/[a-z_]+\.h|unicode/[a-z0-9_]+\.h|nlohmann/[a-z_]+\.hpp|(sys/)?[a-z_]+\.h)>'
  includes core | grep -E '#\s*include\s*<(imgui|SDL|curl|gtk|gdk|glib|libsecret|X11|windows|shlobj|wincred|GL)'
)"
complain net "includes another layer or the GUI toolkit" "$(
  others net
  includes net | grep -E '#\s*include\s*<(imgui|SDL|GL)'
)"
complain paint "includes another layer or the operating system" "$(
  others paint
  includes paint | grep -E '#\s*include\s*<(SDL|curl|gtk|gdk|glib|libsecret|X11|windows|shlobj|wincred|GL)'
)"
complain platform "includes another layer" "$(others platform)"
exit $status
