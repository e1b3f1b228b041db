"""How the real program ends on a virtual desktop when it is told to or its display goes away:
a termination signal (as a logout sends) while a loop of its own waits (the notice, a message
box, the tray menu) ends it at once with status 0, and so does the session manager's Die; its
requests to save, which come at a checkpoint and before a logout that is called off too, end
nothing. (test_display_gone.py kills its X server.)

The program runs under libfaketime, so that a 1-minute countdown ends a few seconds after
"Start"."""

import signal
import unittest

from steepora_e2e import steepora
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.session_manager import SessionManager
from steepora_e2e.steepora import MISSING_FILE, NOTICE_TITLE, QUIT_QUESTION

SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
CHECK_BOX = "Bei jedem Windowsstart Steepora 1.0 mitstarten"
AT_ONCE = 3.0  # seconds: the program ends at once, not after a loop of its own ends


class EndingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def start(self, clock=None, env=None):
        return steepora.start_in_folder(self, self.desktop, clock=clock, env=env)

    def assert_ends_at_once(self, program, number, what):
        program.popen.send_signal(number)
        self.assert_ended(program, f"{signal.Signals(number).name} with {what} open")

    def assert_ended(self, program, after):
        try:
            status = program.wait(timeout=AT_ONCE)
        except AssertionError:
            self.fail(f"{after}: the program ran on; stderr:\n{program.stderr()}")
        self.assertEqual(status, 0, f"{after}: expected status 0; stderr:\n{program.stderr()}")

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

    def test_a_save_without_the_sessions_end_ends_nothing_and_die_ends_the_program(self):
        def counting(program, clock):
            program.choose_from_tray_menu("Start")
            program.wait_for_cup("green")
            return lambda: self.assertEqual(program.start_stop.name, "Stop", "the countdown ended")

        def quit_question(program, clock):
            counting(program, clock)
            program.choose_from_tray_menu("Beenden")
            return lambda: program.message_box(QUIT_QUESTION, timeout=0)

        def autostart_question(program, clock):
            counting(program, clock)
            program.show_main_window()
            program.click(program.app.find(role=Role.CHECK_BOX, name=CHECK_BOX))
            program.message_box("AutoStart")
            return lambda: program.message_box("AutoStart", timeout=0)

        def notice(program, clock):
            program.wait_for_notice(program.start_countdown_ending_soon(clock, lead=4.0))
            return lambda: program.app.find(role=Role.DIALOG, name=NOTICE_TITLE, timeout=0)

        for open_it in (counting, quit_question, autostart_question, notice):
            with self.subTest(open=open_it.__name__), SessionManager() as manager:
                clock = self.desktop.fake_clock()
                program = self.start(clock, env=manager.env)
                still_up = open_it(program, clock)
                for save in (manager.checkpoint, manager.cancel_logout):
                    save()  # returns once the program has read the end of the save
                    self.assertTrue(program.running, f"{save.__name__} with {open_it.__name__}"
                                                     f" ended the program; stderr:\n"
                                                     f"{program.stderr()}")
                    still_up()
                    if open_it is not notice:  # the countdown runs on behind the question
                        program.assert_clock_runs()
                manager.end_session()
                self.assert_ended(program, f"the session's end with {open_it.__name__}")


if __name__ == "__main__":
    unittest.main()
