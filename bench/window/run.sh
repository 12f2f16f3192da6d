#!/usr/bin/env bash
# Runs the window benchmark under a private Xvfb, once with SDL's choice of renderer and
# once with its software renderer. Usage: bench/window/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-5}"
bench="$build/bench/window/appgen_window_bench"
[ -x "$bench" ] || { echo "no $bench; build the target appgen_window_bench first" >&2; exit 2; }

ready_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$ready_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$ready_file"' EXIT
for _ in $(seq 100); do [ -s "$ready_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$ready_file")"
export MESA_SHADER_CACHE_DISABLE=true
# No session bus here: keep SDL's input-method probe from starting one.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent

# What the figures below leave out: starting the process (loading it and its libraries),
# as the time to run `appgen --version`, median of 21.
appgen="$build/bin/appgen"
if [ -x "$appgen" ]; then
  for _ in $(seq 21); do
    start=$(date +%s%N); "$appgen" --version >/dev/null; echo $(( ($(date +%s%N) - start) / 1000 ))
  done | sort -n | sed -n 11p | awk '{printf "process start (appgen --version), median          %10.2f ms\n\n", $1 / 1000}'
fi

for renderer in "" software; do
  SDL_RENDER_DRIVER="$renderer" "$bench" "$runs"
  echo
done
