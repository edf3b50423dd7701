#!/usr/bin/env bash
# Runs a program under a virtual X display of its own, with a private session bus
# and a secret store unlocked for that session, and says how to look at it. The
# start command runs the app this way on a machine without a display.
# usage: scripts/run-headless.sh <program> [args...]
set -euo pipefail
data_home=${XDG_DATA_HOME:-$HOME/.local/share}

pids=()
display_file=$(mktemp)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$display_file"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number once it is ready. It
# ends when its last client (the program) has gone, even if this script was killed
# without a chance to clean up.
Xvfb -displayfd 3 -terminate -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
display=
for _ in $(seq 100); do
  display=$(head -n 1 "$display_file")
  [[ -n $display ]] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $display ]]; then
  echo "The virtual display did not start." >&2
  exit 1
fi
export DISPLAY=:$display
# A virtual display has no graphics hardware: the web engine's compositing would only
# add seconds (drawn in software) before the first page shows.
export WEBKIT_DISABLE_COMPOSITING_MODE=1

# The session's keyring lives beside the app's data, readable only by this user; it is
# unlocked (empty password) for as long as the session bus runs.
keyring_home="$data_home/com.talvu.ide/session-keyring"
mkdir -p "$keyring_home"
chmod 700 "$keyring_home"
echo "Running under the virtual display $DISPLAY (1600x1000)."
echo "  See it:   DISPLAY=$DISPLAY import -window root talvu.png   (imagemagick), then open talvu.png"
echo "  Type:     DISPLAY=$DISPLAY xdotool type 'text'"
echo "  Secrets:  a keyring unlocked for this session, kept in $keyring_home"
echo "Stop with Ctrl+C."
dbus-run-session -- bash -c '
  printf "\n" | XDG_DATA_HOME="$1" gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1 || true
  shift
  exec "$@"' bash "$keyring_home" "$@"
