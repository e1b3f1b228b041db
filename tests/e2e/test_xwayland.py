"""Which way the program reaches a Wayland desktop: through XWayland where the session has it
and the user chose no platform, natively where the user chose Wayland or no X server answers,
and ended with Qt's reason when XWayland dies under it. On weston with its X window manager
(wayland.HeadlessWaylandDesktop(xwayland=True)), which starts Xwayland for the first X client.

The program runs with WAYLAND_DEBUG=client: natively it logs its Wayland requests, through
XWayland none; and through XWayland its windows are on weston's X display."""

import glob
import os
import re
import signal
import unittest

from steepora_e2e import steepora, wayland
from steepora_e2e.accessibility import Role
from steepora_e2e.faults import assert_ends_for_the_lost_x_server
from steepora_e2e.steepora import MAIN_TITLE
from steepora_e2e.waiting import WAIT, wait_for

WAYLAND_WINDOW = re.compile(r"-> xdg_wm_base[@#]\d+\.get_xdg_surface\(")


def display_without_server():
    """An X display name that no server serves: far above the numbers X servers take."""
    taken = {int(path.rsplit("X", 1)[1]) for path in glob.glob("/tmp/.X11-unix/X*")
             if path.rsplit("X", 1)[1].isdigit()}
    number = next(n for n in range(900, 1000)
                  if n not in taken and not os.path.exists(f"/tmp/.X{n}-lock"))
    return f":{number}"


class XWaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = wayland.enter_or_skip(
            cls, wayland.HeadlessWaylandDesktop(xwayland=True))

    def start(self, env=None, args=()):
        program = steepora.start(self.desktop, args=args, env=env)
        self.addCleanup(program.kill)
        return program

    def show_main_window(self, program):
        self.desktop.tray.item(program).click("Options")
        window = self.desktop.accessibility.application(pid=program.pid).find(
            role=Role.FILLER, name=MAIN_TITLE, timeout=WAIT)
        wait_for(lambda: window.showing, timeout=WAIT, expected="the main window shown")

    def test_the_program_takes_xwayland_unless_the_user_chose_or_no_x_server_answers(self):
        cases = [
            ("a Wayland session with XWayland", {}, (), "xwayland"),
            ("the user's QT_QPA_PLATFORM=wayland", {"QT_QPA_PLATFORM": "wayland"}, (), "native"),
            ("the user's QT_QPA_PLATFORM=xcb", {"QT_QPA_PLATFORM": "xcb"}, (), "xwayland"),
            ("the user's -platform wayland", {}, ("-platform", "wayland"), "native"),
            ("no DISPLAY", {"DISPLAY": None}, (), "native"),
            ("a DISPLAY that no X server serves", {"DISPLAY": display_without_server()}, (),
             "native"),
        ]
        for case, env, args, way in cases:
            with self.subTest(case):
                program = self.start({"WAYLAND_DEBUG": "client", **env}, args)
                self.show_main_window(program)
                x_windows = self.desktop.display.x_windows_of(program.pid)
                wayland_windows = WAYLAND_WINDOW.findall(program.stderr())
                if way == "xwayland":
                    self.assertTrue(x_windows, "expected the program's windows on XWayland")
                    self.assertEqual(wayland_windows, [], "expected no Wayland window")
                else:
                    self.assertEqual(x_windows, [], "expected no window on XWayland")
                    self.assertTrue(wayland_windows, "expected the program's Wayland windows")
                program.kill()

    def test_xwayland_killed_under_the_program_ends_it_with_a_reason(self):
        program = self.start()
        self.show_main_window(program)
        servers = self.desktop.display.xwayland_pids()
        self.assertTrue(servers, "expected weston to run Xwayland for the program")
        for pid in servers:
            os.kill(pid, signal.SIGKILL)
        assert_ends_for_the_lost_x_server(self, program)


if __name__ == "__main__":
    unittest.main()
