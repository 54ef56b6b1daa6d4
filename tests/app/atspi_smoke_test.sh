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

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

launcher=/usr/libexec/at-spi-bus-launcher
# The system's Python, where Debian installs pyatspi.
python=/usr/bin/python3
for tool in Xvfb xdotool dbus-run-session dbus-send "$python" "$launcher"; do
  command -v "$tool" >/dev/null ||
    fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
"$python" -c 'import pyatspi' 2>/dev/null ||
  fail "python3-pyatspi is not installed (scripts/install-deps.sh installs it)"

# Inside the private session bus.
# The session bus, and the accessibility bus it starts, get a home and a
# runtime folder of their own: the accessibility bus puts its socket there,
# and a shared one would be taken away by another test's bus as it ends.
if [ "${1:-}" != --in-session ]; then
  session=$(mktemp -d)
  status=0
  HOME="$session" XDG_RUNTIME_DIR="$session" dbus-run-session -- "$0" --in-session "$@" || status=$?
  rm -rf "$session"
  exit "$status"
fi
shift
program=$1
probe=$2

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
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
