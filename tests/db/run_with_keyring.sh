#!/bin/sh
# Runs a command inside a private D-Bus session bus with its own unlocked
# gnome-keyring (Secret Service) and a fresh HOME, so tests of the secret store never
# touch the user's keyring and never see each other's items.
set -eu

if [ -z "${TALVU_KEYRING_SESSION:-}" ]; then
  home=$(mktemp -d "${TMPDIR:-/tmp}/talvu-keyring-XXXXXX")
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/runtime" "$home/.local/share" "$home/.config"
  chmod 700 "$home/runtime"
  status=0
  env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/.local/share" \
      XDG_CONFIG_HOME="$home/.config" TALVU_KEYRING_SESSION=1 \
      dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus: start the keyring with a known password, which creates and
# unlocks the login collection without any prompt.
printf '%s' "talvu-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null

tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
  tries=$((tries + 1))
  if [ "$tries" -ge 200 ]; then
    echo "run_with_keyring: the secret service did not appear on the bus" >&2
    exit 1
  fi
  sleep 0.05
done

exec "$@"
