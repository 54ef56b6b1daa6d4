#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orvanto needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  libfluidsynth-dev timgm6mb-soundfont libpulse-dev libasound2-dev
  libcanberra-dev
  libx11-dev libxdamage-dev
  xvfb xauth x11-utils x11-apps imagemagick
  fonts-wine fonts-dejavu-core
  librsvg2-bin desktop-file-utils appstream dpkg-dev groff-base
  libgumbo-dev openssl
  libsqlite3-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All build, run and test packages are installed."
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  echo "or run: sudo $0" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
