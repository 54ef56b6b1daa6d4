#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
"""Reads the running program through the desktop's accessibility bus
(AT-SPI), as a screen reader does, and drives it with xdotool on its X
display as a user would:

  - the main window: its title, and the swing check box as the 17 x 17
    square at (224, 236) of the window's client area;
  - a message of the program's own dialog (the save link with an empty
    name): a dialog named "Orvanto", its message as a text of its own and as
    the dialog's description, and its button;
  - a question (Delete on a saved name): the text and the Yes and No buttons.

  atspi_read.py <expected message> <expected question prefix>
Exit status 0 when everything reads as expected, 1 with a message otherwise.
"""
import subprocess
import sys

import pyatspi

from atspi_walk import TITLE, descendants, extents, fail, find, top_level, wait_for


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def click_in(window, x, y):
    """Clicks at (x, y) of the window's client area."""
    wx, wy, _, _ = extents(window)
    xdotool("mousemove", str(wx + x), str(wy + y), "click", "1")


def texts(dialog):
    return [n.name for n in descendants(dialog)
            if n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)]


def buttons(dialog):
    return [n.name for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]


def read_dialog(expected_text, expected_buttons):
    dialog = wait_for("the dialog \"Orvanto\"",
                      lambda: top_level(pyatspi.ROLE_DIALOG, "Orvanto"))
    shown = wait_for("the dialog's text", lambda: texts(dialog))
    if shown != [expected_text]:
        fail("the dialog's texts are %r, expected [%r]" % (shown, expected_text))
    if dialog.description != expected_text:
        fail("the dialog's description is %r, expected %r" % (dialog.description, expected_text))
    if buttons(dialog) != expected_buttons:
        fail("the dialog's buttons are %r, expected %r" % (buttons(dialog), expected_buttons))
    print("dialog read: %r, buttons %r" % (shown[0], expected_buttons))
    return dialog


def main():
    message, question = sys.argv[1], sys.argv[2]
    window = wait_for("the main window", lambda: top_level(pyatspi.ROLE_FRAME, TITLE))
    wx, wy, ww, wh = extents(window)
    if (ww, wh) != (744, 336):
        fail("the window reports %dx%d, expected 744x336" % (ww, wh))

    swing = wait_for("the swing box", lambda: find(window, pyatspi.ROLE_CHECK_BOX, "Swing:"))
    if extents(swing) != (wx + 224, wy + 236, 17, 17):
        fail("the swing box reports %r, expected %r"
             % (extents(swing), (wx + 224, wy + 236, 17, 17)))
    print("swing box: 17x17 at (224, 236) of the window")

    # The save link (Panel6 at 479, 250; the link's right edge at 248 in it)
    # with no name typed: a message.
    click_in(window, 479 + 240, 250 + 66)
    dialog = read_dialog(message, ["Rendben"])
    xdotool("key", "Return")
    wait_for("the message to close",
             lambda: top_level(pyatspi.ROLE_DIALOG, "Orvanto") is None or None)
    del dialog

    # A saved name, selected, then Delete: a question.
    click_in(window, 479 + 48 + 20, 250 + 36 + 10)
    xdotool("type", "Gyors")
    xdotool("key", "Return")
    saved = wait_for("the saved name in the list",
                     lambda: find(window, pyatspi.ROLE_LIST_ITEM, "Gyors"))
    sx, sy, sw, sh = extents(saved)
    xdotool("mousemove", str(sx + 5), str(sy + sh // 2), "click", "1")
    xdotool("key", "Delete")
    dialog = wait_for("the question", lambda: top_level(pyatspi.ROLE_DIALOG, "Orvanto"))
    shown = wait_for("the question's text", lambda: texts(dialog))
    if len(shown) != 1 or not shown[0].startswith(question):
        fail("the question's texts are %r, expected one starting %r" % (shown, question))
    if dialog.description != shown[0]:
        fail("the question's description is %r" % dialog.description)
    if buttons(dialog) != ["Igen", "Nem"]:
        fail("the question's buttons are %r" % buttons(dialog))
    print("question read: %r, buttons %r" % (shown[0], buttons(dialog)))
    xdotool("key", "Escape")
    return 0


if __name__ == "__main__":
    sys.exit(main())
