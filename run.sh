#!/usr/bin/env bash
# Sets up, builds and starts appgen in run/, where completed applications are saved. The
# data files come from the build tree's share/appgen (the repository's data/), unless
# run/ holds its own copy of one. Options are passed on (try ./run.sh --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake --preset release -G Ninja >/dev/null
cmake --build --preset release --target appgen
mkdir -p run
cd run
exec ../build/release/bin/appgen "$@"
