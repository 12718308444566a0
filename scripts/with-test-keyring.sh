#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked GNOME keyring whose files
# live in a temporary folder, so tests never touch (or wait on) the user's keyring.
#   scripts/with-test-keyring.sh COMMAND [ARG...]
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime" "$tmp/data" "$tmp/config"
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
status=0
# The daemon's output goes nowhere: it must not hold the caller's output open. It makes
# the "login" keyring with the given password and unlocks it; the command starts once
# that keyring answers on the bus (the daemon sets it up after returning).
dbus-run-session -- sh -c '
  printf letterwell-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.secrets \
          /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
          string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q "boolean false"; do
    tries=$((tries + 1))
    if [ $tries -ge 100 ]; then echo "the test keyring did not come up" >&2; exit 1; fi
    sleep 0.1
  done
  exec "$@"' sh "$@" || status=$?
# The daemon ends with the bus of its session.
exit $status
