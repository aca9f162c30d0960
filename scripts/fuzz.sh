#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, fixed time on its seed corpus.
# A fuzzer uses one core: as many run at once as there are cores, each into its own log, shown
# when it ends with a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
jobs=$(nproc)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOTA_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
logs=build/fuzz/logs
rm -rf "$logs"
mkdir -p "$logs" build/fuzz/artifacts
names=()
for exe in build/fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build/fuzz/corpus-run/$name"
  mkdir -p "$work"
  corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "-- $name for ${seconds}s"
  (
    status=0
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix=build/fuzz/artifacts/ \
      "${corpora[@]}" >"$logs/$name.log" 2>&1 || status=$?
    echo "$status" >"$logs/$name.status"
  ) &
  names+=("$name")
done
wait
failed=0
for name in "${names[@]}"; do
  status=$(cat "$logs/$name.status")
  if [ "$status" = 0 ]; then
    echo "-- $name: $(grep -E '^Done [0-9]+ runs' "$logs/$name.log" | tail -n 1)"
  else
    echo "-- $name failed ($status), the end of $logs/$name.log:" >&2
    tail -n 80 "$logs/$name.log" >&2
    failed=1
  fi
done
exit $failed
