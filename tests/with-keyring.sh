#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked keyring daemon.
# The keyring files and sockets go to a temporary folder, never to the user's own.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data" "$tmp/run"
chmod 700 "$tmp/run"
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
# A password on standard input creates the login keyring and unlocks it (an empty one
# would make the daemon ask through a prompt window instead).
dbus-run-session -- sh -c 'printf mota-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && MOTA_TEST_KEYRING=1 "$@"' with-keyring "$@"
