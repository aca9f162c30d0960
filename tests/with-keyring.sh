#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked keyring daemon.
# The keyring files and sockets go to a temporary folder, never to the user's own,
# and the daemon is stopped at the end.
set -eu
if [ "${MOTA_KEYRING_SESSION:-}" = 1 ]; then
    # A password on standard input creates the login keyring and unlocks it (an empty one
    # would make the daemon ask through a prompt window instead).
    printf mota-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    daemon=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
        tries=$((tries + 1))
        if [ "$tries" -ge 500 ] || ! kill -0 "$daemon" 2>/dev/null; then
            echo "with-keyring: the keyring daemon did not start" >&2
            kill "$daemon" 2>/dev/null || true
            exit 1
        fi
        sleep 0.01
    done
    status=0
    MOTA_TEST_KEYRING=1 "$@" || status=$?
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit "$status"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data" "$tmp/run"
chmod 700 "$tmp/run"
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
status=0
MOTA_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@" || status=$?
exit "$status"
