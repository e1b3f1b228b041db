"""Dragging the frameless main window on Wayland: the real program under weston, with a real
pointer (weston's X11 backend nested in Xvfb, see wayland.py), natively on Qt's wayland platform
here and through XWayland, as it runs in a session that has it, in test_xwayland_drag.py.

Neither way may the program place its window itself: the drag works only if it hands the drag
to the compositor, natively by xdg_toplevel.move with the press's serial, through XWayland by
the _NET_WM_MOVERESIZE message to weston's X window manager (QWindow::startSystemMove() sends
either). The program logs what it was sent and what it asked for (WAYLAND_DEBUG=client, or Qt's
X input log), so the test sees the request as well as the window moving on the screen.

Weston's X window manager tells an X client a position of its window off by the frame's margins
(32, 32): a press placed from the screen's coordinates lands elsewhere in the window."""

import re
import unittest
from dataclasses import dataclass

from steepora_e2e import steepora, wayland
from steepora_e2e.accessibility import Role
from steepora_e2e.pictures import Geometry, colour_near
from steepora_e2e.steepora import MAIN_TITLE
from steepora_e2e.waiting import WAIT, wait_for

PANEL_COLOUR = (0, 128, 170)
BEVEL = 4  # the background picture's bevelled edge, left of and above the panel colour
WINDOW_SIZE = (449, 300)
# Window-relative press points, and whether a drag from there moves the window.
DRAG_CASES = [
    ("the clock panel", (8 + 64, 8 + 17), True),
    ("the radio button 5 Min", (16 + 16 + 40, 88 + 72 + 8), False),
]
DRAG_BY = (150, 100)


@dataclass
class InputLog:
    """How the program's log of one platform shows the pointer entering its window, a left
    press and the drag handed to the compositor."""
    env: dict
    entry: re.Pattern
    press: re.Pattern
    move: re.Pattern


# WAYLAND_DEBUG=client names an object "xdg_toplevel@17", or "xdg_toplevel#17" (libwayland 1.23).
NATIVE_LOG = InputLog({"WAYLAND_DEBUG": "client"},
                      entry=re.compile(r"wl_pointer[@#]\d+\.enter\("),
                      press=re.compile(r"wl_pointer[@#]\d+\.button\(\d+, \d+, 272, 1\)"),
                      move=re.compile(r"-> xdg_toplevel[@#]\d+\.move\("))


class DragTest:
    """The drag cases on one desktop; a subclass names it and the program's log (one desktop
    a test process: test_xwayland_drag.py has the other)."""
    xwayland = None
    log = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = wayland.enter_or_skip(
            cls, wayland.NestedWaylandDesktop(xwayland=cls.xwayland))

    def window_box(self):
        """Where the main window is on the output, found by its panel colour; None when the
        screen shows no window of about its size."""
        picture = self.desktop.display.screenshot()
        box = wayland.bounding_box(picture, lambda c: colour_near(c, PANEL_COLOUR))
        if box is None or not (WINDOW_SIZE[0] - 10 <= box.width <= WINDOW_SIZE[0]
                               and WINDOW_SIZE[1] - 10 <= box.height <= WINDOW_SIZE[1]):
            return None
        return Geometry(box.x - BEVEL, box.y - BEVEL, *WINDOW_SIZE)

    @staticmethod
    def protocol_log(program):
        with open(program.stderr_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def protocol_counts(self, program):
        """How many left-button presses the program was sent and move requests it made."""
        text = self.protocol_log(program)
        return len(self.log.press.findall(text)), len(self.log.move.findall(text))

    def test_dragging_by_the_clock_panel_moves_the_window_and_by_a_radio_button_does_not(self):
        program = steepora.start(self.desktop, env=self.log.env)
        self.addCleanup(program.kill)
        item = self.desktop.tray.item(program)
        window = self.desktop.accessibility.application(pid=program.pid).find(
            role=Role.FILLER, name=MAIN_TITLE)
        wait_for(lambda: window.showing, lambda showing: not showing, timeout=WAIT,
                 expected="the main window hidden by the first tick")
        item.click("Options")
        wait_for(self.window_box, lambda box: box is not None, timeout=WAIT,
                 expected="the main window on the screen")

        for case, (x, y), moves in DRAG_CASES:
            with self.subTest(case):
                before = wait_for(self.window_box, lambda box: box is not None, timeout=WAIT,
                                  expected="the main window on the screen")
                # Towards the side with room, so that the window stays on the output.
                dx = DRAG_BY[0] if before.x + before.width + DRAG_BY[0] <= wayland.NESTED_WIDTH \
                    else -DRAG_BY[0]
                dy = DRAG_BY[1] if before.y + before.height + DRAG_BY[1] <= wayland.NESTED_HEIGHT \
                    else -DRAG_BY[1]
                presses, requests = self.protocol_counts(program)
                start = (before.x + x, before.y + y)
                self.desktop.drag_on_output(
                    start, (start[0] + dx, start[1] + dy),
                    entries=lambda: len(self.log.entry.findall(self.protocol_log(program))))

                expected = before.moved(dx, dy) if moves else before
                after = wait_for(self.window_box, lambda box: box == expected, timeout=WAIT,
                                 expected=f"the window at {expected} after a drag of {dx}, {dy} "
                                          f"from {case} (it was at {before})")
                name = case.replace(" ", "-")
                way = "xwayland" if self.xwayland else "native"
                self.desktop.display.screenshot().save_png(
                    self.desktop.artifact_path(f"wayland-drag-{way}-{name}.png"))
                print(f"\ndrag from {case}: {before} -> {after}")
                presses_now, requests_now = self.protocol_counts(program)
                self.assertEqual(presses_now - presses, 1, "expected the press sent to the program")
                self.assertEqual(requests_now - requests, 1 if moves else 0,
                                 "expected the drag handed to the compositor"
                                 if moves else "expected no move request")
        self.assertTrue(program.running)


class WaylandDragTest(DragTest, unittest.TestCase):
    xwayland = False
    log = NATIVE_LOG


if __name__ == "__main__":
    unittest.main()
