#!/usr/bin/env bash
# Builds a tiny package, installs it, removes it without purging (dpkg state "rc") and
# purges it, asking the set-up script each time whether it is missing.
set -euo pipefail
setup="$1"
package=appgen-setup-state-probe
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg-deb >/dev/null; then
  echo "skipped: installing a package needs root and dpkg-deb"
  exit 77
fi
work=$(mktemp -d)
trap 'dpkg --purge "$package" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -p "$work/pkg/DEBIAN" "$work/pkg/etc/$package"
# A conffile, so that removing without purging leaves the package in state "rc".
echo "probe" >"$work/pkg/etc/$package/probe.conf"
echo "/etc/$package/probe.conf" >"$work/pkg/DEBIAN/conffiles"
cat >"$work/pkg/DEBIAN/control" <<CONTROL
Package: $package
Version: 1.0
Architecture: all
Maintainer: appgen tests <tests@invalid>
Description: probe for the set-up script's test
CONTROL
dpkg-deb --build --root-owner-group "$work/pkg" "$work/probe.deb" >/dev/null

expect() {
  local state="$1" wanted="$2" said
  said=$("$setup" --missing "$package")
  if [ "$said" != "$wanted" ]; then
    echo "FAIL: $state: the set-up script said '$said', expected '$wanted'"
    exit 1
  fi
  echo "ok: $state: '$said'"
}

expect "never installed" "$package"
dpkg -i "$work/probe.deb" >/dev/null
expect "installed" ""
dpkg -r "$package" >/dev/null
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package")" = "rc " ] || { echo "FAIL: not in state rc"; exit 1; }
expect "removed, not purged (rc)" "$package"
dpkg --purge "$package" >/dev/null
expect "purged" "$package"
