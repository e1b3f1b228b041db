"""The real program's X server killed under it, as in a crash of the display: the program
notices the lost connection and ends, with a failure status and a line on stderr saying why:
Qt's, and Xlib's report too when Xlib, which Qt's X platform uses beside xcb, meets the loss
first (which of them does depends on what the program was doing). Qt may warn first about the
request it was making when the server went (a shared-memory segment for a paint, say), so the
reason is looked for among the lines, not only in the first.

Each desktop here dies with its X server, so each case has a desktop of its own; only the
first has the accessibility bus (one per test process), to show the window by the tray menu."""

import unittest

from steepora_e2e import steepora
from steepora_e2e.desktop import Desktop
from steepora_e2e.faults import assert_ends_for_the_lost_x_server


class DisplayGoneTest(unittest.TestCase):
    def test_the_x_server_killed_under_the_program_ends_it_with_a_reason(self):
        for shown in (True, False):
            with self.subTest(main_window_shown=shown):
                # Showing the window takes the tray menu, and so the accessibility bus.
                desktop = self.enterContext(Desktop(sound=False, accessibility=shown))
                mark = desktop.display.events.mark()
                program = steepora.start(desktop)
                self.addCleanup(program.kill)
                if shown:
                    program.come_up(mark)
                    program.show_main_window()
                else:  # only the tray icon is left
                    program.wait_until_in_tray(mark)
                desktop.display.kill_server()
                assert_ends_for_the_lost_x_server(self, program)


if __name__ == "__main__":
    unittest.main()
