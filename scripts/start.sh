#!/usr/bin/env bash
# Installs what is missing, builds and starts Talvu (under a virtual display when
# there is no display). Without a configured sign-in service it also starts the
# local stand-in, where the demo account demo@talvu.dev / talvu-demo signs in, and
# likewise a stand-in of the learning area's service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DTALVU_BUILD_TESTS=OFF -DTALVU_BUILD_BENCH=OFF

stub_pids=()
trap 'kill "${stub_pids[@]}" 2>/dev/null || true' EXIT
if [[ -z "${VITE_SUPABASE_URL:-}" ]]; then
  node "$root/tools/auth-stub/server.mjs" --port 54321 >/dev/null 2>&1 &
  stub_pids+=($!)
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
