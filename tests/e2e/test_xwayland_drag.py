"""Dragging the main window through XWayland on weston: the cases of test_wayland_drag.py, with
the program started as in a Wayland session that has XWayland (DISPLAY beside WAYLAND_DISPLAY, no
QT_QPA_PLATFORM), and so on Qt's xcb platform."""

import re
import unittest

from test_wayland_drag import DragTest, InputLog

# Qt's xcb platform logs its XInput events and the move message it sent. Xwayland keeps its X
# pointer in the window while weston's pointer is outside the output, so the pointer coming back
# shows as a motion in the window, not always as an entry.
XWAYLAND_LOG = InputLog(
    {"QT_LOGGING_RULES": "qt.qpa.input.events=true;qt.qpa.input.devices=true"},
    entry=re.compile(r"XI2 mouse (?:enter|motion) "),
    press=re.compile(r"XI2 mouse press, button 1,"),
    move=re.compile(r"triggered system move or resize via sending _NET_WM_MOVERESIZE"))


class XWaylandDragTest(DragTest, unittest.TestCase):
    xwayland = True
    log = XWAYLAND_LOG


if __name__ == "__main__":
    unittest.main()
