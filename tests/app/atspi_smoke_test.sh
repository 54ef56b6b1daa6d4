#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Smoke test of what a screen reader reads: the built program on a private
# Xvfb display, with a private D-Bus session and the desktop's accessibility
# bus (at-spi2-core's bus launcher, started by the session bus), read through AT-SPI by atspi_read.py
# (python3-pyatspi). Accessibility is switched on as a screen reader switches
# it on: the bus's org.a11y.Status IsEnabled property.
#   atspi_smoke_test.sh <program> <x11_probe>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$1
probe=$2

. "$here/script_lib.sh"

launcher=/usr/libexec/at-spi-bus-launcher
# The system's Python, where Debian installs pyatspi.
python=/usr/bin/python3
need_tools Xvfb xdotool dbus-run-session dbus-send "$python" "$launcher"
"$python" -c 'import pyatspi' 2>/dev/null ||
  fail "python3-pyatspi is not installed (scripts/install-deps.sh installs it)"

in_private_session "$0" "$@"
shift
program=$1
probe=$2

make_work

start_xvfb 1024x768x24
export DISPLAY="$display"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON

# The session bus starts the accessibility bus (at-spi2-core's launcher) on
# the first call for it, as on a desktop.
bus_answers() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1
}
wait_for 100 bus_answers || fail "the accessibility bus did not start"
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
  variant:boolean:true >/dev/null

QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" HOME="$work" \
  "$program" >"$work/program.log" 2>&1 &
pids+=($!)
DISPLAY="$DISPLAY" "$probe" wait-painted "Orvanto v2011.8.30.0" 20000 >/dev/null ||
  fail "the window did not appear painted: $(cat "$work/program.log")"

# The texts as the shipped language.lng holds them (UI texts 14 and 17).
"$python" "$here/atspi_read.py" \
  "Írja be a nevet, ami alatt az ütembeállítást menteni szeretné!" \
  "Biztosan törölni szeretné ezt a mentett beállítást:" ||
  fail "read through AT-SPI (program output: $(cat "$work/program.log"))"
