#!/usr/bin/env bash
# Installs what is missing, builds and starts Talvu (under a virtual display when
# there is no display).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DTALVU_BUILD_TESTS=OFF -DTALVU_BUILD_BENCH=OFF

app=("$root/build/src/app/talvu" "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "${app[@]}"
fi
exec "${app[@]}"
