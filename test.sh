#!/usr/bin/env bash
# Sets up, builds and runs every test. With a preset name (default, asan, release),
# uses that build. `./test.sh quick` runs only the tests of the program's own behaviour
# (no browser, X server, terminal, server, mail program or wait on the clock) in the
# default build, without the set-up: the loop while changing a file.
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-default}"
cores="$(nproc)"
# ctest's slots: four a core. A computing test takes a core's four, a test that mostly waits
# (on a browser, a terminal, a server) the one or two its CPU needs, so that the waiting
# tests run several at a time beside the computing ones (tests/CMakeLists.txt labels them).
slots=$((4 * cores))
if [ "$preset" = quick ]; then
  cmake --preset default -G Ninja >/dev/null
  cmake --build --preset default -j "$cores"
  exec ctest --preset default -j "$slots" --label-exclude waits
fi
scripts/setup.sh
cmake --preset "$preset" -G Ninja >/dev/null
cmake --build --preset "$preset" -j "$cores"
ctest --preset "$preset" -j "$slots"
