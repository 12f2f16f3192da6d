#!/usr/bin/env bash
# Installs the Debian packages appgen needs to build, run and test; only what is missing.
# Also unpacks the code page 437 luit for the door's telnet-caller test into build/tools/
# (Debian 12's luit package cannot be installed beside chromium, whose x11-utils ships
# an older luit without code page 437), and the web tests' npm packages (tests/web/).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
  libsdl2-dev libx11-dev libvterm-dev libchafa-dev
  xvfb xdotool imagemagick tmux libsixel-bin
  clang libclang-rt-14-dev
  libxdamage-dev libxtst-dev
  xterm fonts-dejavu-core inetutils-telnetd inetutils-telnet
  crashmail binkd lighttpd lighttpd-mod-deflate strace
  libsqlite3-dev python3
  nodejs
)
# The web page's build and test: installed without their recommendations (a browser's
# would be a desktop's worth). terser shortens the page's script.
web_packages=(emscripten node-terser chromium fonts-liberation)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Installed means state "ii": `dpkg -s` also succeeds for a package removed but not purged.
installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

# `setup.sh --missing PACKAGE...` names those of the packages that are not installed, and
# does nothing else.
if [ "${1:-}" = "--missing" ]; then
  shift
  for package in "$@"; do installed "$package" || echo "$package"; done
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
# npm comes with some builds of nodejs; Debian's own nodejs needs the npm package.
command -v npm >/dev/null 2>&1 || installed npm || missing+=(npm)
missing_web=()
for package in "${web_packages[@]}"; do
  installed "$package" || missing_web+=("$package")
done

updated=false
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_web[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]} ${missing_web[*]}"
  $sudo apt-get update -qq
  updated=true
fi
if [ ${#missing[@]} -gt 0 ]; then
  # Without their recommendations, as the others: on a fresh machine they were 200 more
  # packages (a third more to fetch and unpack: ghostscript, LLVM's tools, Perl's web modules)
  # that nothing here uses.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
if [ ${#missing_web[@]} -gt 0 ]; then
  # The luit package breaks chromium's x11-utils: it goes, where an earlier set-up put it.
  removal=()
  installed luit && removal+=(luit-)
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing_web[@]}" "${removal[@]}" >/dev/null
fi

# Apache and nginx with fcgiwrap, for the test that runs the receiver's documented
# settings for each in a server of the test's own: installed without starting them
# (policy-rc.d says no while they go in), so that nothing takes a port of the machine's.
servers=(apache2 nginx-light fcgiwrap)
missing_servers=()
for package in "${servers[@]}"; do
  installed "$package" || missing_servers+=("$package")
done
if [ ${#missing_servers[@]} -gt 0 ]; then
  $updated || $sudo apt-get update -qq
  updated=true
  policy=/usr/sbin/policy-rc.d
  placed_policy=false
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    placed_policy=true
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing_servers[@]}" >/dev/null
  if $placed_policy; then $sudo rm -f "$policy"; fi
fi

# luit from its package, unpacked (not installed) into a folder of the tests' own.
luit_folder=build/tools/luit
if [ ! -x "$luit_folder/usr/bin/luit" ]; then
  $updated || $sudo apt-get update -qq
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  chmod 755 "$download"  # apt's download user writes there
  (cd "$download" && apt-get download -qq luit >/dev/null)
  mkdir -p "$luit_folder"
  dpkg -x "$download"/luit_*.deb "$luit_folder"
fi

# The web tests' driver of Chromium (puppeteer-core, no browser download), as locked.
if [ ! -f tests/web/node_modules/.package-lock.json ] ||
   ! cmp -s tests/web/package-lock.json tests/web/node_modules/.lock-copy; then
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --silent --no-audit --no-fund >/dev/null &&
   cp package-lock.json node_modules/.lock-copy)
fi
