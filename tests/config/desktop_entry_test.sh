#!/usr/bin/env bash
# The desktop entry, installed as the build installs it, names an icon that a
# desktop finds in the installed icon theme at every size it ships.
# usage: desktop_entry_test.sh <build-dir>/config/cmake_install.cmake
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$1" >/dev/null

entry=$prefix/share/applications/talvu.desktop
[[ -f $entry ]] || { echo "no desktop entry installed"; exit 1; }
icon=$(sed -n 's/^Icon=//p' "$entry")
[[ -n $icon ]] || { echo "the desktop entry names no icon"; exit 1; }
[[ $icon != */* ]] || { echo "the icon is a path, not a theme name: $icon"; exit 1; }

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

found=0
for size in 32 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [[ -f $png ]] || { echo "missing $png"; exit 1; }
  got=$(png_size "$png")
  [[ $got == "${size}x${size}" ]] || { echo "$png is $got, not ${size}x${size}"; exit 1; }
  found=$((found + 1))
done
echo "desktop entry icon '$icon' found at $found sizes"
