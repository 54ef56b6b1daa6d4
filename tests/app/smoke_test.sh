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

. "$(dirname "$0")/script_lib.sh"
make_work
program_pid=""

running() { kill -0 "$program_pid" 2>/dev/null; }

need_tools Xvfb
start_xvfb 1024x768x24

mkdir -m 700 "$work/runtime"
env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" HOME="$work" \
  "$program" "$@" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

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
[ "$status" -eq 0 ] || fail "exit status $status after closing the window"
echo "closed with exit status 0"
