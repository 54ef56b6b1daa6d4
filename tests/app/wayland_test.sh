#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
# The built program under a Wayland compositor, weston with XWayland, in the
# two set-ups a user of a Wayland desktop has:
#   1. with qt6-wayland installed and no X server named: the program runs as
#      a native Wayland client (Qt's Wayland platform);
#   2. without qt6-wayland: a copy of the program whose qt.conf points Qt to
#      a plugin folder holding every plugin of this machine except the
#      Wayland ones, as on a machine without the package; it runs through
#      XWayland.
# In each, read through AT-SPI (desktop_read.py): the window's title and
# layout, the keyboard focus at start, the beat running, and the program's
# own message, opened by the save link's press action. Per set-up, while
# the message is open: that the message belongs to the main window (native:
# the xdg_toplevel's parent, from the Wayland client's protocol log; X11:
# WM_TRANSIENT_FOR and its place over the main window), and a screenshot
# from weston's screenshooter.
# weston runs with its headless backend, which has no seat: no window is ever
# activated, so nothing claims the keyboard focus and the program has no
# active form, whose message then has no owner, as the program does without
# an active form. With "seat",
# weston runs instead on a private Xvfb display with its X11 backend, which
# gives it a seat with a keyboard: the focus goes to the saved list and the
# message belongs to the main window and lies over it.
#   wayland_test.sh <program> headless|seat [screenshot folder]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
title="Orvanto v2011.8.30.0"

. "$here/script_lib.sh"

need_tools weston Xwayland Xvfb weston-screenshooter dbus-run-session dbus-send xprop xwininfo \
  xdotool qtpaths6 "$python"
"$python" -c 'import pyatspi' 2>/dev/null ||
  fail "python3-pyatspi is not installed (scripts/install-deps.sh installs it)"
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
ls "$qt_plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 ||
  fail "qt6-wayland is not installed (scripts/install-deps.sh installs it)"

in_private_session "$0" "$@"
shift
program=$(realpath "$1")
backend=$2
shots=${3:-}
case $backend in
headless | seat) ;;
*) fail "unknown backend $backend" ;;
esac

make_work

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

# Accessibility on, as a screen reader turns it on.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
  variant:boolean:true >/dev/null || fail "the accessibility bus did not start"

# --debug lets weston's screenshooter take pictures; pixman draws without a GPU.
socket=orvanto-test
weston_backend=(--backend=headless-backend.so)
if [ "$backend" = seat ]; then
  start_xvfb 1280x1024x24
  weston_backend=(--backend=x11-backend.so --output-count=1)
  export DISPLAY="$display"
fi
weston "${weston_backend[@]}" --use-pixman --width=1024 --height=768 --idle-time=0 \
  --socket="$socket" --xwayland --debug >"$work/weston.log" 2>&1 &
pids+=($!)
unset DISPLAY
xserver() { grep -o 'xserver listening on display :[0-9]*' "$work/weston.log" | grep -o ':[0-9]*$'; }
wait_for 100 xserver >/dev/null || fail "weston did not start: $(cat "$work/weston.log")"
x_display=$(xserver)

message="Írja be a nevet, ami alatt az ütembeállítást menteni szeretné!"

# Takes weston's screenshot into the screenshot folder as $1.
screenshot() {
  [ -n "$shots" ] || return 0
  (cd "$work" && rm -f wayland-screenshot-*.png &&
    WAYLAND_DISPLAY="$socket" weston-screenshooter && mv wayland-screenshot-*.png "$shots/$1")
}

# --- 1. With qt6-wayland, no X server named: a native Wayland client. -------
native_checks() {
  local log=$work/native.log
  # The main window's toplevel: the one titled with the program's title.
  local main dialog
  main=$(grep -o 'xdg_toplevel@[0-9]*\.set_title("'"$title"'")' "$log" | head -n1 | cut -d. -f1)
  [ -n "$main" ] || fail "native: no toplevel titled \"$title\" in the protocol log"
  dialog=$(grep -o 'xdg_toplevel@[0-9]*\.set_title("Orvanto")' "$log" | tail -n1 | cut -d. -f1)
  [ -n "$dialog" ] || fail "native: the message's toplevel was not titled \"Orvanto\""
  if [ "$backend" = seat ]; then
    grep -q "$dialog\.set_parent($main)" "$log" ||
      fail "native: the message ($dialog) is not transient for the main window ($main)"
    echo "native: the message $dialog belongs to the main window $main"
  else
    # No active form: as the program does then, the message has no owner
    # (and asks to be centred on the desktop, which a Wayland client cannot
    # ask for; the compositor places it).
    if grep -q "$dialog\.set_parent(xdg_toplevel" "$log"; then
      fail "native: without an active form the message has an owner"
    fi
    echo "native: the message $dialog has no owner, as without an active form"
  fi
  screenshot "wayland-native-$backend.png"
}
export -f native_checks screenshot fail
export work title shots socket backend

WAYLAND_DISPLAY="$socket" WAYLAND_DEBUG=client XDG_CONFIG_HOME="$work/config1" HOME="$work" \
  "$program" >"$work/native.log" 2>&1 &
pids+=($!)
no_seat=()
[ "$backend" = seat ] || no_seat=(--no-seat)
"$python" "$here/desktop_read.py" "$message" "${no_seat[@]}" bash -c native_checks ||
  fail "native Wayland (program output: $(grep -v '^\[' "$work/native.log" | head -n 20))"
grep -v '^\[' "$work/native.log" | grep . &&
  fail "native: the program wrote the lines above"
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true
unset 'pids[-1]'

# --- 2. Without qt6-wayland: the program through XWayland. ------------------
mkdir -p "$work/plugins/platforms" "$work/copy"
for folder in "$qt_plugins"/*; do
  case $(basename "$folder") in
  wayland-* | platforms) ;;
  *) ln -s "$folder" "$work/plugins/" ;;
  esac
done
for plugin in "$qt_plugins"/platforms/*.so; do
  case $(basename "$plugin") in
  libqwayland-*) ;;
  *) ln -s "$plugin" "$work/plugins/platforms/" ;;
  esac
done
cp "$program" "$(dirname "$program")/language.lng" "$work/copy/"
printf '[Paths]\nPlugins = %s\n' "$work/plugins" >"$work/copy/qt.conf"

# The absolute place and size of an X window: x y width height.
Geometry() {
  DISPLAY="$x_display" xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF}
    /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} /Height:/ {h = $NF}
    END {print x, y, w, h}'
}

xwayland_checks() {
  local main dialog
  main=$(DISPLAY="$x_display" xdotool search --onlyvisible --name "^$title\$" | head -n1)
  dialog=$(DISPLAY="$x_display" xdotool search --onlyvisible --name '^Orvanto$' | head -n1)
  [ -n "$main" ] && [ -n "$dialog" ] || fail "XWayland: the windows are not on $x_display"
  if [ "$backend" = seat ]; then
    DISPLAY="$x_display" xprop -id "$dialog" WM_TRANSIENT_FOR |
      grep -qi "window id # $(printf '0x%x' "$main")\$" ||
      fail "XWayland: the message is not transient for the main window"
    local mx my mw mh dx dy dw dh
    read -r mx my mw mh < <(Geometry "$main")
    read -r dx dy dw dh < <(Geometry "$dialog")
    echo "XWayland: main window ${mw}x${mh} at ($mx, $my), message ${dw}x${dh} at ($dx, $dy)"
    # weston's X window manager places both windows itself (neither lies
    # where the program asked); the message's centre lies on the main window.
    local cx=$((dx + dw / 2)) cy=$((dy + dh / 2))
    [ "$cx" -ge "$mx" ] && [ "$cy" -ge "$my" ] && [ "$cx" -lt $((mx + mw)) ] &&
      [ "$cy" -lt $((my + mh)) ] || fail "XWayland: the message does not lie over the main window"
  else
    # As in set-up 1, no window was activated: the message has no owner
    # (Qt names its client leader window as a dialog's X11 owner then).
    if DISPLAY="$x_display" xprop -id "$dialog" WM_TRANSIENT_FOR |
      grep -qi "window id # $(printf '0x%x' "$main")\$"; then
      fail "XWayland: without an active form the message has an owner"
    fi
    echo "XWayland: the program runs on X ($x_display); the message has no owner"
  fi
  screenshot "wayland-xwayland-$backend.png"
}
export -f xwayland_checks Geometry
export x_display

WAYLAND_DISPLAY="$socket" DISPLAY="$x_display" XDG_CONFIG_HOME="$work/config2" HOME="$work" \
  "$work/copy/orvanto" >"$work/xwayland.log" 2>&1 &
pids+=($!)
# weston's X window manager puts the window into a frame of its own, so it
# is looked for among all windows, not only the root's children.
on_x() { DISPLAY="$x_display" xdotool search --name "^$title\$" >/dev/null 2>&1; }
wait_for 200 on_x ||
  fail "XWayland: the window did not appear on $x_display: $(cat "$work/xwayland.log")"
"$python" "$here/desktop_read.py" "$message" "${no_seat[@]}" bash -c xwayland_checks ||
  fail "XWayland (program output: $(head -n 20 "$work/xwayland.log"))"
[ ! -s "$work/xwayland.log" ] || fail "XWayland: the program wrote: $(cat "$work/xwayland.log")"
echo "both set-ups pass"
