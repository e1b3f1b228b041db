"""How the real program ends on a virtual desktop when it is told to or its display goes away:
a termination signal (as a logout sends) while a loop of its own waits (the notice, a message
box, the tray menu) ends it at once with status 0. (test_display_gone.py kills its X server.)

The program runs under libfaketime, so that a 1-minute countdown ends a few seconds after
"Start"."""

import signal
import unittest

from steepora_e2e import steepora
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.steepora import MISSING_FILE

SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
CHECK_BOX = "Bei jedem Windowsstart Steepora 1.0 mitstarten"
AT_ONCE = 3.0  # seconds: the program ends at once, not after a loop of its own ends


class EndingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def start(self, clock=None):
        return steepora.start_in_folder(self, self.desktop, clock=clock)

    def assert_ends_at_once(self, program, number, what):
        program.popen.send_signal(number)
        try:
            status = program.wait(timeout=AT_ONCE)
        except AssertionError:
            self.fail(f"{signal.Signals(number).name} with {what} open: the program ran on; "
                      f"stderr:\n{program.stderr()}")
        self.assertEqual(status, 0, f"{signal.Signals(number).name} with {what} open: expected "
                                    f"status 0; stderr:\n{program.stderr()}")

    def test_a_termination_signal_while_the_notice_is_up_ends_the_program(self):
        # The signal came to nothing in about every other try: each signal a few times.
        for number in SIGNALS:
            for attempt in range(3):
                with self.subTest(signal=signal.Signals(number).name, attempt=attempt):
                    clock = self.desktop.fake_clock()
                    program = self.start(clock)
                    end_at = program.start_countdown_ending_soon(clock, lead=4.0)
                    program.wait_for_notice(end_at)
                    self.assert_ends_at_once(program, number, "the notice")

    def test_a_termination_signal_while_a_box_or_the_menu_is_up_ends_the_program(self):
        def quit_question(program):
            program.choose_from_tray_menu("Beenden")
            program.message_box("Beenden?")

        def autostart_question(program):
            program.show_main_window()
            program.click(program.app.find(role=Role.CHECK_BOX, name=CHECK_BOX))
            program.message_box("AutoStart")

        def missing_file_message(program):
            program.show_main_window()
            program.click(program.play)
            program.message_box(MISSING_FILE)

        def tray_menu(program):
            program.open_tray_menu()

        for open_it in (quit_question, autostart_question, missing_file_message, tray_menu):
            for number in SIGNALS:
                with self.subTest(open=open_it.__name__, signal=signal.Signals(number).name):
                    program = self.start()
                    open_it(program)
                    self.assert_ends_at_once(program, number, open_it.__name__)
                    self.desktop.display.key("Escape")  # a menu left open by a program that ran on


if __name__ == "__main__":
    unittest.main()
