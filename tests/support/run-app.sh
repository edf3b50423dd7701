#!/usr/bin/env bash
# Runs the real binary the way the tests see it: under a virtual display, in a
# private D-Bus session with an unlocked secret store, with a fresh HOME and XDG
# folders that are removed afterwards.
# usage: tests/support/run-app.sh <talvu-binary> [args...]
set -euo pipefail
binary=${1:?talvu binary}
shift
home=$(mktemp -d /tmp/talvu-app-XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export WEBKIT_DISABLE_COMPOSITING_MODE=1
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- sh -c '
  echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  exec "$0" "$@"' "$binary" "$@"
