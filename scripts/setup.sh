#!/usr/bin/env bash
# Installs the Debian packages appgen needs to build, run and test; only what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
  libsdl2-dev libx11-dev libvterm-dev libchafa-dev
  xvfb xdotool imagemagick tmux libsixel-bin
  clang libclang-rt-14-dev
  libxdamage-dev libxtst-dev
  xterm luit inetutils-telnetd inetutils-telnet
  crashmail binkd
)

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
