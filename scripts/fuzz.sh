#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, fixed time on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOTA_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)"
for exe in build/fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build/fuzz/corpus-run/$name"
  mkdir -p "$work" build/fuzz/artifacts
  echo "-- $name for ${seconds}s"
  if [ -d "$seeds" ]; then
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix=build/fuzz/artifacts/ "$work" "$seeds"
  else
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix=build/fuzz/artifacts/ "$work"
  fi
done
