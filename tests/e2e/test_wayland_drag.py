"""Dragging the frameless main window on Wayland: the real program on Qt's wayland platform under
weston, with a real pointer (weston's X11 backend nested in Xvfb, see wayland.py).

A Wayland client cannot place its own window: the drag works only if the program hands it to the
compositor (QWindow::startSystemMove() sends xdg_toplevel.move with the press's serial). The
program runs with WAYLAND_DEBUG=client, so the test sees that request as well as the window
moving on the screen."""

import re
import unittest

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
# WAYLAND_DEBUG=client names an object "xdg_toplevel@17", or "xdg_toplevel#17" (libwayland 1.23).
MOVE_REQUEST = re.compile(r"-> xdg_toplevel[@#]\d+\.move\(")
POINTER_ENTRY = re.compile(r"wl_pointer[@#]\d+\.enter\(")
LEFT_PRESS = re.compile(r"wl_pointer[@#]\d+\.button\(\d+, \d+, 272, 1\)")  # BTN_LEFT pressed


class WaylandDragTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = wayland.enter_or_skip(cls, wayland.NestedWaylandDesktop())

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
        return len(LEFT_PRESS.findall(text)), len(MOVE_REQUEST.findall(text))

    def test_dragging_by_the_clock_panel_moves_the_window_and_by_a_radio_button_does_not(self):
        program = steepora.start(self.desktop, env={"WAYLAND_DEBUG": "client"})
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
                    entries=lambda: len(POINTER_ENTRY.findall(self.protocol_log(program))))

                expected = before.moved(dx, dy) if moves else before
                after = wait_for(self.window_box, lambda box: box == expected, timeout=WAIT,
                                 expected=f"the window at {expected} after a drag of {dx}, {dy} "
                                          f"from {case} (it was at {before})")
                name = case.replace(" ", "-")
                self.desktop.display.screenshot().save_png(
                    self.desktop.artifact_path(f"wayland-drag-{name}.png"))
                print(f"\ndrag from {case}: {before} -> {after}")
                presses_now, requests_now = self.protocol_counts(program)
                self.assertEqual(presses_now - presses, 1, "expected the press sent to the program")
                self.assertEqual(requests_now - requests, 1 if moves else 0,
                                 "expected the drag handed to the compositor (xdg_toplevel.move)"
                                 if moves else "expected no move request")
        self.assertTrue(program.running)


if __name__ == "__main__":
    unittest.main()
