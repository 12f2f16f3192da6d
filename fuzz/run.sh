#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 20) each on its seed corpus in
# fuzz/corpus/<target>/, from the `fuzz` preset's build. New inputs the fuzzer finds go
# to a scratch folder, not into the repository; a crash stops the run with exit 1 and
# leaves its input in build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build=build/fuzz
cmake --preset fuzz -G Ninja >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/crashes"
status=0
for source in fuzz/fuzz_*.cpp; do
  target="$(basename "$source" .cpp)"
  mkdir -p "$scratch/$target"
  log="$build/$target.log"
  if "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target-" "$scratch/$target" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "$target: ${runs:-?} runs in ${seconds} s, no crash"
  else
    echo "$target: CRASH (log $log, input in $build/crashes/)"
    tail -n 40 "$log"
    status=1
  fi
done
exit "$status"
