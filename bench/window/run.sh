#!/usr/bin/env bash
# Runs the window benchmark under a private Xvfb of 1920x1080 (the window is then
# 1440x1080), with appgen's own choice of drawing, with SDL_RENDER_DRIVER=software and
# with SDL_RENDER_DRIVER=opengl. Usage: bench/window/run.sh [BUILD_DIR] [RUNS]
# Measure on an otherwise idle machine: the figures are wall-clock paces and CPU shares.
set -euo pipefail
build="${1:-build/release}"
runs="${2:-3}"
bench="$build/bench/window/appgen_window_bench"
appgen="$build/bin/appgen"
[ -x "$bench" ] && [ -x "$appgen" ] || { echo "build the targets appgen and appgen_window_bench in $build first" >&2; exit 2; }

ready_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$ready_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$ready_file"' EXIT
for _ in $(seq 100); do [ -s "$ready_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$ready_file")"
export MESA_SHADER_CACHE_DISABLE=true
# No session bus here: keep SDL's input-method probe from starting one.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" "$appgen" "$xvfb" "$runs"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
