#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Installs the sound servers the click-sound benchmark starts privately:
# PulseAudio (with its command-line tools) and PipeWire's PulseAudio service.
# Not needed to build or test; see bench/README.md.
set -euo pipefail

packages=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus)

exec "$(dirname "$0")/install-packages.sh" "benchmark" "${packages[@]}"
