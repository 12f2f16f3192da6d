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
trap 'apt-get purge -y -qq appgen >/dev/null 2>&1 || true' EXIT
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
application=$(mktemp)
cp "$saved" "$application"
rm -rf "$folder" "$script" "$folder.db" "$folder.db-wal" "$folder.db-shm"

man -w appgen >/dev/null || fail "man -w appgen finds no manual page"
man -w appgen-inbox >/dev/null || fail "man -w appgen-inbox finds no manual page"
man -w appgen-receive >/dev/null || fail "man -w appgen-receive finds no manual page"

# The hub's receiver: installed where web servers run CGI programs, it takes an
# application posted to it with the example configuration.
receiver=/usr/lib/cgi-bin/appgen-receive
[ -x "$receiver" ] || fail "$receiver is not installed"
hub=$(mktemp -d)
mkdir "$hub/inbox" "$hub/netmail"
sed -e "s|/var/lib/appgen/inbox|$hub/inbox|" -e "s|/var/spool/ftn/netmail|$hub/netmail|" \
    -e "s|/var/log/appgen|$hub|" \
    /usr/share/doc/appgen/examples/receive.cfg >"$hub/receive.cfg"
{
  printf -- '--B\r\nContent-Disposition: form-data; name="name"\r\n\r\nx\r\n'
  printf -- '--B\r\nContent-Disposition: form-data; name="application"; filename="x"\r\n\r\n'
  cat "$application"
  printf -- '\r\n--B--\r\n'
} >"$hub/body"
answer=$(GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=B' \
         CONTENT_LENGTH=$(stat -c %s "$hub/body") REMOTE_ADDR=127.0.0.1 APPGEN_RECEIVE_CONFIG="$hub/receive.cfg" \
         "$receiver" <"$hub/body")
grep -q "^Status: 201 " <<<"$answer" || fail "the receiver answered: $answer"
cmp -s "$hub/inbox/123-4567.555" "$application" || fail "the receiver did not store the application as sent"
ls "$hub/netmail"/*.msg >/dev/null 2>&1 || fail "the receiver wrote no netmail: $(cat "$hub/receive.log")"
# The sysop's view of it, and the cron line and log rotation that come with the package.
status=$(APPGEN_RECEIVE_CONFIG="$hub/receive.cfg" "$receiver" --status) || fail "--status failed: $status"
grep -q "  123-4567.555  from 127.0.0.1  sent .* with MSGID " <<<"$status" \
  || fail "--status does not list the application as sent: $status"
APPGEN_RECEIVE_CONFIG="$hub/receive.cfg" "$receiver" --status --json | grep -q '"state":"sent"' \
  || fail "--status --json does not list the application as sent"
grep -q -- "appgen-receive --send-pending" /etc/cron.d/appgen-receive || fail "no cron line for --send-pending"
[ -f /etc/logrotate.d/appgen ] || fail "no log rotation for the receiver's log"
rm -rf "$hub" "$application"

# Removal with its configuration files (the cron and logrotate files): every file of the
# package is gone; a folder may stay only when another package owns it too.
files=$(dpkg -L appgen)
apt-get purge -y -qq appgen >/dev/null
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
