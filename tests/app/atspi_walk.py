# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>
"""What the AT-SPI readers of the program's tests share: failing with a
message, waiting for a node, and walking the accessibility tree."""
import sys
import time

import pyatspi

TITLE = "Orvanto v2011.8.30.0"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, find, seconds=20.0):
    """find() until it returns something, for at most seconds; fails naming
    what was looked for."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes under the walk
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("not found through AT-SPI within %g s: %s" % (seconds, what))


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def descendants(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for child in children(node):
        yield from descendants(child, depth + 1)


def program():
    """The program's application node on the desktop, or None."""
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app is not None and app.name.lower() == "orvanto":
            return app
    return None


def top_level(role, name):
    """The program's top-level window of this role and name, or None."""
    app = program()
    if app is None:
        return None
    for window in children(app):
        if window is not None and window.getRole() == role and window.name == name:
            return window
    return None


def find(root, role, name=None):
    for node in descendants(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)
