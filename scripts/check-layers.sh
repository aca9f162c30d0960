#!/usr/bin/env bash
# Fails when the logic library reaches into another layer: a file in src/core/ may include
# only its own headers and the standard, fmt, ICU and JSON ones.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(grep -nE '^\s*#\s*include\s*[<"]' src/core/*.cpp src/core/*.hpp \
  | grep -vE '#\s*include\s*"core/[a-z_]+\.hpp"' \
  | grep -vE '#\s*include\s*<([a-z_]+(\.h)?|fmt/[a-z_]+\.h|unicode/[a-z0-9_]+\.h|nlohmann/[a-z_]+\.hpp|(sys/)?[a-z_]+\.h)>' \
  || true)
bad+=$(grep -nE '#\s*include\s*<(imgui|SDL|curl|gtk|gdk|glib|libsecret|X11|windows|shlobj|wincred|GL)' \
  src/core/*.cpp src/core/*.hpp || true)
if [ -n "$bad" ]; then
  echo "src/core/ includes from outside the logic library:" >&2
  echo "$bad" >&2
  exit 1
fi
