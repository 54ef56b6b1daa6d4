#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Installs what the click-sound benchmark runs: the sound servers it starts
# privately (PulseAudio with its command-line tools; PipeWire with its tools,
# WirePlumber and its PulseAudio service), and the peer metronome measured
# beside Orvanto (gtick) with what starts it (a virtual X server and xdotool).
# Not needed to build or test; see bench/README.md.
set -euo pipefail

packages=(pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber dbus
  gtick xvfb xdotool)

exec "$(dirname "$0")/install-packages.sh" "benchmark" "${packages[@]}"
