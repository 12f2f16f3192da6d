#!/usr/bin/env bash
# Sets up, builds and starts appgen in run/, a folder holding the data files; completed
# applications are saved there. Options are passed on (try ./run.sh --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake --preset release -G Ninja >/dev/null
cmake --build --preset release --target appgen
mkdir -p run
for file in data/*; do
  [ -e "run/$(basename "$file")" ] || cp "$file" run/
done
cd run
exec ../build/release/src/main/appgen "$@"
