#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with apt-get, runs a
# whole session of the installed appgen in an empty folder (saving an application),
# finds its manual page, removes the package and checks that nothing of it remains.
# Needs root (CI runs it as root).
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)
fail() { echo "package check: $*" >&2; exit 1; }

apt-get install -y -qq --no-install-recommends lintian man-db >/dev/null
scripts/package.sh
deb=$(ls appgen_*_*.deb)

lintian --fail-on error "$deb"

apt-get install -y -qq "./$deb" >/dev/null
trap 'apt-get remove -y -qq appgen >/dev/null 2>&1 || true' EXIT
appgen --version | grep -qx "Data files: the current folder, then /usr/share/appgen" \
  || fail "appgen --version does not name /usr/share/appgen"

# A whole session from an empty folder: the rules, then the form with twenty answers.
folder=$(mktemp -d)
script="$folder.script"
{
  printf 'key Space\nkey Enter\nwait 100\nkey Esc\nkey Up\nkey Enter\n'
  for k in $(seq 1 20); do
    if [ "$k" -eq 13 ]; then printf 'text 555-123-4567\nkey Enter\n'; else printf 'text answer %d\nkey Enter\n' "$k"; fi
  done
  printf 'wait 30000\nkey Space\nkey Esc\nwait 50\nkey Space\n'
} >"$script"
(cd "$folder" && appgen --script "$script") || fail "the session ended with exit code $?"
saved="$folder/123-4567.555"
[ -f "$saved" ] || fail "no application saved in the folder: $(ls -A "$folder")"
grep -q "^BBS Number:  555-123-4567"$'\r'"\$" "$saved" || fail "the saved application lacks the BBS number"
grep -q "^Front End Mailer:  answer 20"$'\r'"\$" "$saved" || fail "the saved application lacks answer 20"
[ "$(ls -A "$folder")" = "123-4567.555" ] || fail "the folder holds more than the application: $(ls -A "$folder")"
# The coordinator's inbox takes that application in and lists it.
(cd "$folder" && appgen-inbox --db "$folder.db" scan . >/dev/null &&
  appgen-inbox --db "$folder.db" list --csv) | grep -q ",555-123-4567," \
  || fail "appgen-inbox does not list the saved application"
rm -rf "$folder" "$script" "$folder.db" "$folder.db-wal" "$folder.db-shm"

man -w appgen >/dev/null || fail "man -w appgen finds no manual page"
man -w appgen-inbox >/dev/null || fail "man -w appgen-inbox finds no manual page"

# Removal: every file of the package is gone; a folder may stay only when another
# package owns it too.
files=$(dpkg -L appgen)
apt-get remove -y -qq appgen >/dev/null
trap - EXIT
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  if [ -d "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 || fail "$path remains after removal"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path remains after removal"
  fi
done <<<"$files"
echo "package check: $deb passed in $(( $(date +%s) - start )) s"
