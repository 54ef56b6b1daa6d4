#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# Installs what is missing, builds Orvanto and starts it. Without a display
# (no DISPLAY or WAYLAND_DISPLAY) it starts on a virtual display (Xvfb) and
# saves a screenshot of the window a moment after start; Ctrl+C ends the
# program, then the display.
# The build folder and its flags are those of ./test.sh, so that either
# command continues the other's build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DORVANTO_WERROR=ON >/dev/null
cmake --build build --target orvanto

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/orvanto
fi

screenshot="$PWD/build/orvanto-screenshot.png"
displayfile=$(mktemp)
xvfb=""
app=""
runtime=""
stop() {
  # The program first: without its display it would end with an X11 error.
  if [ -n "$app" ]; then
    kill -TERM "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then
    kill -TERM "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -f "$displayfile"
  [ -z "$runtime" ] || rm -rf "$runtime"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# -displayfd: Xvfb picks a free display and writes its number once it is ready.
# In a session of its own, so that Ctrl+C reaches this script and not Xvfb.
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
display=":$(head -n1 "$displayfile")"
echo "No display found: starting Orvanto on a virtual display (Xvfb $display)."
# A headless session usually has no runtime folder; Qt wants one (mode 0700).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime
fi
DISPLAY=$display build/bin/orvanto &
app=$!
sleep 2
if DISPLAY=$display import -window root "$screenshot" 2>/dev/null; then
  echo "Screenshot of the window: $screenshot"
fi
echo "Orvanto runs on $display; stop it with Ctrl+C."
status=0
wait "$app" || status=$?
app=""
exit "$status"
