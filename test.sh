#!/usr/bin/env bash
# Sets up, builds and runs every test. With a preset name (default, asan, release),
# uses that build.
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-default}"
scripts/setup.sh
cmake --preset "$preset" -G Ninja >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
