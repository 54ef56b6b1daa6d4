#!/usr/bin/env bash
# Installs what is missing, builds Orvanto and starts it. Without a display
# (no DISPLAY or WAYLAND_DISPLAY) it starts on a virtual display (Xvfb) and
# saves a screenshot of the window a moment after start.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvanto

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/orvanto
fi

screenshot="$PWD/build/orvanto-screenshot.png"
displayfile=$(mktemp)
# -displayfd: Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$displayfile"' EXIT
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
display=":$(head -n1 "$displayfile")"
echo "No display found: starting Orvanto on a virtual display (Xvfb $display)."
# A headless session usually has no runtime folder; Qt wants one (mode 0700).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
DISPLAY=$display build/bin/orvanto &
app=$!
sleep 2
if DISPLAY=$display import -window root "$screenshot" 2>/dev/null; then
  echo "Screenshot of the window: $screenshot"
fi
echo "Orvanto runs on $display; stop it with Ctrl+C."
wait $app
