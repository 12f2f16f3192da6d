#!/usr/bin/env bash
# Sets up, builds and packs appgen as a Debian package, appgen_<version>_<arch>.deb in the
# repository's folder; install it with: sudo apt install ./appgen_*.deb
# The package is built with Debian's standard compiler and linker flags (hardening).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DAPPGEN_TESTS=OFF -DAPPGEN_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
cp "$build"/appgen_*.deb .
ls appgen_*.deb
