#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need. Idempotent and
# quiet: it asks apt only for what is missing.
set -euo pipefail

packages=(
  build-essential clang cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libsqlite3-dev libssl-dev libssh-dev libboost1.81-dev nlohmann-json3-dev libspdlog-dev
  libre2-dev libicu-dev libsecret-1-dev libbrotli-dev libcurl4-openssl-dev libsodium-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
  nodejs
  xvfb xauth xdotool xclip imagemagick dbus dbus-x11 webkit2gtk-driver minisign
  # The page writes some marks as emoji (feedback kinds, badges, medals, streaks).
  fonts-noto-color-emoji
  gnome-keyring libsecret-tools openssh-server openssh-client
)

missing=()
# The machine's Node.js may come from another repository with npm bundled; Debian's
# separate npm package would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(npm)
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
