#!/usr/bin/env bash
# Checks the layering of the native sources: which folders a file may include from.
#   core/        the command envelope, errors, JSON: includes core/ only
#   platform/    our own system layers: core/ and platform/ only, never a subsystem
#   subsystems   everything but app/; the window toolkit (platform/webview/) only in
#                the folders that host add-on operations (update/)
#   app/         assembles everything
# usage: scripts/check-layers.sh [src-dir]   (prints each breach, fails when there is one)
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}
cd "$src"

status=0
breach() {
  echo "layering: $1 includes \"$2\" ($3)"
  status=1
}

while IFS= read -r -d '' file; do
  top=${file#./}
  top=${top%%/*}
  while IFS= read -r included; do
    dir=${included%%/*}
    [[ $included == */* ]] || continue
    case $top in
      core)
        [[ $dir == core ]] || breach "$file" "$included" "core/ includes nothing above it" ;;
      platform)
        [[ $dir == core || $dir == platform ]] || breach "$file" "$included" "platform/ knows no subsystem" ;;
      app) ;;
      *)
        if [[ $dir == app ]]; then
          breach "$file" "$included" "a subsystem never includes app/"
        elif [[ $included == platform/webview/* && $top != update ]]; then
          breach "$file" "$included" "windows are reached through the application handle"
        fi ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -path ./main.cpp -prune -o \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0)

if [[ $status -eq 0 ]]; then echo "layering: no breach under $src"; fi
exit $status
