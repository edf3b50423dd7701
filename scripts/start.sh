#!/usr/bin/env bash
# Installs what is missing, builds and starts Talvu. Without a configured sign-in
# service it also starts the local stand-in, where the demo account
# demo@talvu.dev / talvu-demo signs in, and likewise a stand-in of the learning
# area's service.
#
# On a machine without a display the app runs under a virtual display of its own,
# with a private session bus and a secret store unlocked for that session, so the
# demo sign-in needs no password prompt; the script says how to look at the window.
# On a desktop the app uses the desktop's display and the user's own keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

headless=
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  headless=1
  echo "No display found: Talvu will run under a virtual display once it is built."
fi

"$root/scripts/install-deps.sh"
echo "Building (the first build takes a few minutes)..."
# With a configured sign-in service the page always talks to it; otherwise the
# build takes the stand-in's port from the environment at start.
stand_in=ON
[[ -n "${VITE_SUPABASE_URL:-}" ]] && stand_in=OFF
"$root/scripts/build.sh" "$root/build" -DTALVU_BUILD_TESTS=OFF -DTALVU_BUILD_BENCH=OFF -DTALVU_STAND_IN_SETTINGS=$stand_in

pids=()
stub_logs=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for log in "${stub_logs[@]}"; do rm -f "$log"; done
}
trap cleanup EXIT

# Starts a stand-in (`node <server> <args>`) and sets `port` to the one it reports.
# Not run in a subshell, so that its process and log are cleaned up at exit.
start_stand_in() {
  local log pid
  port=
  log=$(mktemp)
  stub_logs+=("$log")
  node "$@" >"$log" 2>&1 &
  pid=$!
  pids+=($pid)
  for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on http://localhost:\([0-9]*\).*|\1|p' "$log")
    [[ -n $port ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $port ]]; then
    echo "the stand-in $1 did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
}

if [[ $stand_in == ON ]]; then
  # Ports of their own, so several starts on one machine do not collide.
  start_stand_in "$root/tools/auth-stub/server.mjs" --port 0
  export TALVU_AUTH_STUB_PORT=$port
  echo "Sign-in stand-in: demo@talvu.dev / talvu-demo"
fi
# The learning area's service: lessons and the mentor's answers, for the demo account.
# A build for the real sign-in service takes no ports from the environment, so its
# page looks for this stand-in on the conventional port.
if [[ -z "${VITE_API_BASE:-}" ]]; then
  if [[ $stand_in == ON ]]; then
    start_stand_in "$root/tools/academy-stub/server.mjs" --port 0
    export TALVU_ACADEMY_STUB_PORT=$port
  else
    start_stand_in "$root/tools/academy-stub/server.mjs" --port 54322
  fi
fi

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
echo "App data: $config_home/talvu (database), $data_home/com.talvu.ide (app store)"

app=("$root/build/src/app/talvu" "$@")
if [[ -z $headless ]]; then
  "${app[@]}"
  exit
fi

"$root/scripts/run-headless.sh" "${app[@]}"
