#!/bin/sh
# How fast a Talvu terminal tab takes in a flood of output, and at what CPU cost, next
# to the VTE terminals (sakura, gnome-terminal) and xterm, all under one virtual
# display. Installs the comparison terminals when they are missing, then runs
# bench/terminal_compare.mjs.
#
# usage: [TALVU_BINARY=path/to/talvu] bench/terminal_compare.sh [lines] [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

missing=
command -v xterm >/dev/null 2>&1 || missing="$missing xterm"
command -v gnome-terminal >/dev/null 2>&1 || missing="$missing gnome-terminal"
command -v sakura >/dev/null 2>&1 || missing="$missing sakura"
command -v xdotool >/dev/null 2>&1 || missing="$missing xdotool"
# Without bitmap fonts xterm falls back slowly on every start.
[ -e /usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz ] || missing="$missing xfonts-base"
if [ -n "$missing" ]; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing:$missing" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

if [ -z "${TALVU_BINARY:-}" ]; then
  # An optimised build first (build-rel: TALVU_BUILD_TYPE=Release, stand-in settings
  # on, no sanitizers; build: scripts/start.sh's); the test build carries sanitizers.
  for b in "$root/build-rel/src/app/talvu" "$root/build/src/app/talvu" "$root/build-test/src/app/talvu"; do
    if [ -x "$b" ]; then TALVU_BINARY=$b; break; fi
  done
fi
export TALVU_BINARY

exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$here/terminal_compare.mjs" "$@"
