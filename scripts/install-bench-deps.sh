#!/usr/bin/env bash
# Installs the sound servers the click-sound benchmark starts privately:
# PulseAudio (with its command-line tools) and PipeWire's PulseAudio service.
# Not needed to build or test; see bench/README.md.
set -euo pipefail

packages=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All benchmark packages are installed."
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
