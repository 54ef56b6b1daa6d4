#!/usr/bin/env bash
# Installs the sound servers the click-sound benchmark starts privately:
# PulseAudio (with its command-line tools) and PipeWire's PulseAudio service.
# Not needed to build or test; see bench/README.md.
set -euo pipefail

packages=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus)

exec "$(dirname "$0")/install-packages.sh" "benchmark" "${packages[@]}"
