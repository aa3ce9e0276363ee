#!/bin/sh
# Runs a command with a fresh home and runtime folder and its own Secret Service:
#   with-keyring.sh command args...          a private D-Bus session with an unlocked keyring
#   with-keyring.sh --no-bus command args... a session bus address that leads nowhere
# The command learns which through SIGNIN_E2E_MODE ("keyring" or "no-bus").
set -eu
mode=keyring
if [ "${1:-}" = "--no-bus" ]; then
  mode=no-bus
  shift
fi
# Directly under /tmp: the keyring's control socket lives in the runtime folder, and a socket
# path may hold only 108 bytes.
tmp=$(mktemp -d /tmp/signin-e2e.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data"
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset VELTO_SIGNIN_DIR VELTO_SHARED_SIGNIN
export SIGNIN_E2E_MODE="$mode"

rc=0
if [ "$mode" = "no-bus" ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus"
  "$@" || rc=$?
  exit "$rc"
fi

dbus-run-session -- sh -c '
  printf "%s" "signin-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 70
  # Wait until the keyring owns its bus name (it claims it right after start).
  i=0
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || { echo "with-keyring: the keyring did not start" >&2; exit 70; }
    sleep 0.05
  done
  exec "$@"' sh "$@" || rc=$?
exit "$rc"
