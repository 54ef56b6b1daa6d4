#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
"""Reads the running program through AT-SPI on any display (X11 or Wayland),
without input devices: what a user sees and what the window does.

  - the main window shows with its title and its layout (the swing box, the
    saved list and the tap-tempo button at their places in the window);
  - the keyboard focus is on the saved list, as the window's rules put it at
    start (with --no-seat, for a compositor that has no keyboard to give:
    no control claims the focus);
  - the beat runs: the bar indicator moves;
  - the save link's press action with no name typed opens the program's own
    message (UI text 14), a dialog titled "Orvanto" whose text reads as
    shown; it stays open for the caller to look at and is answered after
    the caller's command, given as the remaining arguments, has run.

  desktop_read.py <message> [--no-seat] [command...]
"""
import subprocess
import sys
import time

import pyatspi

from atspi_walk import TITLE, descendants, extents, fail, find, top_level, wait_for

# Control: role, name, place in the window's client area.
LAYOUT = [
    (pyatspi.ROLE_CHECK_BOX, "Swing:", (224, 236, 17, 17)),
    (pyatspi.ROLE_LIST, "Mentett ütembeállítások:", (479, 28, 257, 214)),
    (pyatspi.ROLE_PUSH_BUTTON, "Tempómérés", (344, 271, 119, 35)),
]


def press(node):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == "Press":
            actions.doAction(i)
            return
    fail("%r has no press action" % node.name)


def main():
    message, command = sys.argv[1], sys.argv[2:]
    no_seat = command[:1] == ["--no-seat"]
    command = command[1:] if no_seat else command
    window = wait_for("the main window", lambda: top_level(pyatspi.ROLE_FRAME, TITLE))
    wx, wy, ww, wh = extents(window)
    if (ww, wh) != (744, 336):
        fail("the window reports %dx%d, expected 744x336" % (ww, wh))
    for role, name, (x, y, w, h) in LAYOUT:
        control = wait_for(name, lambda: find(window, role, name))
        cx, cy, cw, ch = extents(control)
        if (cx - wx, cy - wy, cw, ch) != (x, y, w, h):
            fail("%s is at %r of the window, expected %r" % (name, (cx - wx, cy - wy, cw, ch),
                                                             (x, y, w, h)))
    print("title and layout read")

    if no_seat:
        # A compositor without a seat gives no window the keyboard: nothing
        # may claim the focus.
        focused = [n.name for n in descendants(window)
                   if n.getState().contains(pyatspi.STATE_FOCUSED)]
        if focused:
            fail("without a keyboard the focus is on %r" % focused)
        print("no seat: no control claims the focus")
    else:
        focused = wait_for("the focused control", lambda: [
            n.name for n in descendants(window) if n.getState().contains(pyatspi.STATE_FOCUSED)])
        if focused != ["Mentett ütembeállítások:"]:
            fail("the focus is on %r, expected the saved list" % focused)
        print("focus on the saved list")

    bar = find(window, pyatspi.ROLE_PROGRESS_BAR)
    seen = set()
    deadline = time.monotonic() + 5
    while len(seen) < 2 and time.monotonic() < deadline:
        seen.add(bar.queryValue().currentValue)
        time.sleep(0.1)
    if len(seen) < 2:
        fail("the bar indicator stayed at %r: no beat" % seen)
    print("the beat runs: the bar indicator showed %r" % sorted(seen))

    press(wait_for("the save link", lambda: find(window, pyatspi.ROLE_LINK, "Mentés")))
    dialog = wait_for("the message", lambda: top_level(pyatspi.ROLE_DIALOG, "Orvanto"))
    texts = wait_for("the message's text", lambda: [
        n.name for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_LABEL])
    if texts != [message]:
        fail("the message reads %r, expected %r" % (texts, message))
    print("message read: %r" % texts[0])
    if command:
        subprocess.run(command, check=True)
    press(find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Rendben"))
    wait_for("the message to close",
             lambda: top_level(pyatspi.ROLE_DIALOG, "Orvanto") is None or None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
