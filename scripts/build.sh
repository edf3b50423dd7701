#!/usr/bin/env bash
# Builds the front end (when it is a Vite project) and the native program.
# usage: scripts/build.sh <build-dir> [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:?build dir}
shift

if [[ -f "$root/web/package.json" ]]; then
  (
    cd "$root/web"
    # Reinstall only when the lock file changed since the last install.
    stamp=node_modules/.talvu-lock-stamp
    if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
      npm ci --no-audit --no-fund --loglevel=error >/dev/null
      cp package-lock.json "$stamp"
    fi
    npm run --silent build >/dev/null
  )
fi

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${TALVU_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# Only failures are worth reading in a build log.
if ! cmake --build "$build_dir" > "$build_dir/build.log" 2>&1; then
  grep -E -B2 -A12 "FAILED|error" "$build_dir/build.log" | head -n 200
  echo "build failed; the whole log is in $build_dir/build.log"
  exit 1
fi
