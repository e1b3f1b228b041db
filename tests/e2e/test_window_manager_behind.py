"""The harness on a desktop whose window manager falls behind, as on a busy machine: openbox
stopped (SIGSTOP) from just before the program starts until the program has hidden its start
window at its first tick.

openbox then finds the start window unmapped again and never manages it ("Trying to manage
unmapped window. Aborting that."): no map of the start window ever comes. The program came up
in the tray all the same, and "Options" shows the window.

And with openbox slow in its own start (its configuration a pipe that is fed late: openbox
has already taken the root window's map requests by then), the notification area's panel and
the icon in it are still shown: the desktop starts nothing before openbox's event loop runs
(a map request that came during openbox's start lay unread until a later event woke it)."""

import os
import signal
import threading
import unittest

from steepora_e2e import steepora
from steepora_e2e.desktop import Desktop
from steepora_e2e.waiting import wait_for
from steepora_e2e.window_manager import Openbox

GIVES_UP = "Trying to manage unmapped window. Aborting that."
CONFIGURATION = "/etc/xdg/openbox/rc.xml"


class OpenboxSlowToStart(Openbox):
    """openbox whose configuration is a pipe, fed once release() is called, or after a few
    seconds: openbox reads it after it took the root window's map requests and set its check
    window, before its event loop runs."""

    FED_AFTER = 3.0

    def start(self):
        folder = self.session.path("config", "openbox")
        os.makedirs(folder)
        pipe = os.path.join(folder, "rc.xml")
        os.mkfifo(pipe)
        self._released = threading.Event()
        with open(CONFIGURATION) as file:
            configuration = file.read()

        def feed():
            self._released.wait(self.FED_AFTER)
            with open(pipe, "w") as writer:
                writer.write(configuration)

        threading.Thread(target=feed, daemon=True).start()
        super().start()

    def release(self):
        self._released.set()


class WindowManagerBehindTest(unittest.TestCase):
    def test_a_start_window_the_window_manager_never_mapped_still_comes_up_in_the_tray(self):
        desktop = Desktop(sound=False)
        desktop.window_manager.debug = True
        self.enterContext(desktop)
        openbox = desktop.window_manager.process()
        mark = desktop.display.events.mark()
        os.kill(openbox.pid, signal.SIGSTOP)
        try:
            program = steepora.start(desktop)
            self.addCleanup(program.kill)
            first = program.start_window(mark)
        finally:
            os.kill(openbox.pid, signal.SIGCONT)
        self.assertEqual((first.kind, first.synthetic), ("hidden", True),
                         "expected the start window hidden by the program before openbox ran on")

        program.come_up(mark)  # what start_in_tray waits for
        self.assertEqual(program.window, first.window)
        log = desktop.path("logs", "openbox.log")
        wait_for(lambda: GIVES_UP in open(log, errors="replace").read(),
                 expected=f"openbox to log {GIVES_UP!r}")
        self.assertFalse([event for event in desktop.display.events.log[mark:]
                          if event.kind == "shown" and event.window == program.window],
                         "expected no map of the start window")

        program.show_main_window()
        program.assert_goes_on()

    def test_a_notification_area_started_while_openbox_is_still_starting_shows_the_icon(self):
        desktop = Desktop(sound=False, tray=False, accessibility=False,  # one bus per process
                          window_manager=OpenboxSlowToStart)
        self.enterContext(desktop)
        try:
            desktop.tray.start()
            mark = desktop.display.events.mark()
            program = steepora.start(desktop)
            self.addCleanup(program.kill)
            program.start_window(mark)
        finally:
            desktop.window_manager.release()
        program.wait_until_in_tray(mark)


if __name__ == "__main__":
    unittest.main()
