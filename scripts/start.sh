#!/usr/bin/env bash
# Installs what is missing, builds and starts Talvu (under a virtual display when
# there is no display). Without a configured sign-in service it also starts the
# local stand-in, where the demo account demo@talvu.dev / talvu-demo signs in, and
# likewise a stand-in of the learning area's service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# With a configured sign-in service the page always talks to it; otherwise the
# build takes the stand-in's port from the environment at start.
stand_in=ON
[[ -n "${VITE_SUPABASE_URL:-}" ]] && stand_in=OFF
"$root/scripts/build.sh" "$root/build" -DTALVU_BUILD_TESTS=OFF -DTALVU_BUILD_BENCH=OFF -DTALVU_STAND_IN_SETTINGS=$stand_in

stub_pids=()
trap 'kill "${stub_pids[@]}" 2>/dev/null || true; rm -f "${stub_log:-}"' EXIT
if [[ $stand_in == ON ]]; then
  # A port of its own, so several starts on one machine do not collide.
  stub_log=$(mktemp)
  node "$root/tools/auth-stub/server.mjs" --port 0 >"$stub_log" 2>&1 &
  stub_pid=$!
  stub_pids+=($stub_pid)
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on http://localhost:\([0-9]*\).*|\1|p' "$stub_log")
    [[ -n $port ]] && break
    kill -0 "$stub_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $port ]]; then
    echo "the sign-in stand-in did not start:" >&2
    cat "$stub_log" >&2
    exit 1
  fi
  export TALVU_AUTH_STUB_PORT=$port
fi
# The learning area's service: lessons and the mentor's answers, for the demo account.
if [[ -z "${VITE_API_BASE:-}" ]]; then
  node "$root/tools/academy-stub/server.mjs" --port 54322 >/dev/null 2>&1 &
  stub_pids+=($!)
fi

app=("$root/build/src/app/talvu" "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  app=(xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "${app[@]}")
fi
"${app[@]}"
