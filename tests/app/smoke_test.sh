#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Smoke test of the built program on a virtual X display: it starts, maps and
# paints its window with the versioned title, keeps running, and ends with
# status 0 when its window is closed the way a window manager closes it.
# Needs no display of its own: it starts a private Xvfb on a free display.
# Arguments after the probe go to the program, which must ignore them.
#   smoke_test.sh <program> <x11_probe> [program arguments...]
set -euo pipefail

program=$1
probe=$2
shift 2
title="Orvanto v2011.8.30.0"

work=$(mktemp -d)
xvfb_pid=""
program_pid=""

cleanup() {
  for pid in $program_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/program.log" ]; then
    echo "--- program output:" >&2
    cat "$work/program.log" >&2
  fi
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

running() { kill -0 "$program_pid" 2>/dev/null; }

command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/install-deps.sh installs it)"

# -displayfd: Xvfb picks a free display and writes its number once it accepts
# clients. -br: a plain black root, so an unpainted window shows one color.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n1 "$work/display")"

mkdir -m 700 "$work/runtime"
env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" HOME="$work" \
  "$program" "$@" >"$work/program.log" 2>&1 &
program_pid=$!

window=$(DISPLAY="$display" "$probe" wait-painted "$title" 20000) ||
  fail "the window \"$title\" did not appear painted"
echo "window $window painted"

sleep 2
running || fail "the program ended by itself after showing its window"
DISPLAY="$display" "$probe" wait-painted "$title" 2000 >/dev/null ||
  fail "the window is no longer shown painted"

DISPLAY="$display" "$probe" close "$window" || fail "could not ask the window to close"
wait_for 100 eval '! running' || fail "still running 10 s after its window was closed"

status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "exit status $status after closing the window"
echo "closed with exit status 0"
