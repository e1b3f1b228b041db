"""The notice at the end of a countdown, in the real program on a virtual desktop: the alarm
after the program was stopped over its end second, which windows the notice blocks, a second
alarm while it is up, and closing it. (test_notice_minute.py waits a real minute for it.)

The program runs under libfaketime here: its clock is set ahead right after "Start", so that a
1-minute countdown ends a few seconds later."""

import contextlib
import os
import signal
import time
import unittest

from steepora_e2e import steepora
from steepora_e2e.accessibility import Role
from steepora_e2e.desktop import Desktop
from steepora_e2e.waiting import wait_for

IDLE_MENU = {"Options": True, "1 Min": True, "3 Min (Ei)": True, "5 Min ()": True,
             "8 Min (Reis)": True, "15 Min": True, "Start": True, "Beenden": True}


class NoticeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def start(self):
        clock = self.desktop.fake_clock()
        program = steepora.start_in_tray(self.desktop, env=clock.env())
        self.addCleanup(program.kill)
        return program, clock

    def assert_idle(self, program):
        """The red cup, and "Start" with the presets free again in the tray menu and in STB."""
        program.wait_for_cup("red")
        self.assertEqual(program.start_stop.name, "Start")
        items = program.read_tray_menu()
        self.assertEqual({name: enabled for name, (enabled, _) in items.items()}, IDLE_MENU)

    @staticmethod
    def continue_process(pid):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGCONT)

    def test_the_alarm_comes_within_a_second_when_a_stopped_program_continues(self):
        program, clock = self.start()
        end_at = program.start_countdown_ending_soon(clock)

        time.sleep(max(0.0, end_at - 1.5 - time.time()))
        since = program.mark()
        os.kill(program.pid, signal.SIGSTOP)
        self.addCleanup(self.continue_process, program.pid)
        time.sleep(max(0.0, end_at + 2.5 - time.time()))
        self.assertEqual(program.notices(), [], "expected no notice from a stopped program")
        os.kill(program.pid, signal.SIGCONT)
        continued = time.time()
        alarm = program.watch_for_alarm(since)  # and the notice it shows
        self.assertLessEqual(alarm.at - continued, 1.0, "expected the alarm within a second of "
                                                        f"SIGCONT, it took "
                                                        f"{alarm.at - continued:.2f} s")
        self.assert_idle(program)
        program.close_notice()

    def test_the_notice_blocks_the_main_window_that_was_visible_at_the_alarm(self):
        program, clock = self.start()
        program.show_main_window()
        end_at = program.start_countdown_ending_soon(clock, start=program.start_stop.press)
        program.wait_for_notice(end_at)
        self.assertEqual(program.start_stop.name, "Start")

        program.click(program.start_stop)
        program.click(program.app.find(role=Role.RADIO_BUTTON, name="5 Min"))
        time.sleep(0.5)
        self.assertEqual(program.start_stop.name, "Start",
                         "expected the main window to take no click while the notice is up")
        self.assertTrue(program.app.find(role=Role.RADIO_BUTTON, name="1 Min").checked)

        program.close_notice()
        program.click(program.start_stop)
        wait_for(lambda: program.start_stop.name, lambda name: name == "Stop",
                 expected="the main window usable again once the notice is closed")

    def test_a_window_hidden_at_the_alarm_stays_usable_and_a_second_alarm_keeps_one_notice(self):
        program, clock = self.start()
        notice, _, _ = program.wait_for_notice(program.start_countdown_ending_soon(clock))

        program.show_main_window()
        second_end = program.start_countdown_ending_soon(
            clock, start=lambda: program.click(program.start_stop))
        self.assertEqual(program.start_stop.name, "Stop")
        wait_for(lambda: program.start_stop.name, lambda name: name == "Start",
                 timeout=second_end - time.time() + 3.0,
                 expected="the second countdown back to idle at its end")
        time.sleep(1.0)
        self.assertEqual(program.notices(), [notice], "expected the one notice still up")
        self.assertEqual(program.app.search(role=Role.ALERT), [], "expected no error box")

        program.close_notice()
        time.sleep(1.5)
        self.assertEqual(program.notices(), [],
                         "expected no further notice once the one notice was closed")
        self.assertTrue(program.main_window_shown())

    def test_the_close_keystroke_closes_the_notice_and_a_preset_then_applies(self):
        program, clock = self.start()
        notice, _, _ = program.wait_for_notice(program.start_countdown_ending_soon(clock))
        self.desktop.display.key("alt+F4", window=notice)
        wait_for(lambda: program.notices(), lambda ids: not ids,
                 expected="the notice closed by Alt+F4")
        self.assertTrue(program.running)
        self.assertFalse(program.main_window_shown())

        # The window hidden and the notice gone, no window of the program is active.
        program.choose_from_tray_menu("5 Min ()")
        wait_for(lambda: program.app.find(role=Role.RADIO_BUTTON, name="5 Min").checked,
                 expected="'5 Min' chosen from the tray menu after the notice")
        self.assertEqual(program.app.search(role=Role.ALERT), [], "expected no error box")
        items = program.read_tray_menu()
        self.assertEqual([name for name, (_, checked) in items.items() if checked], ["5 Min ()"])


if __name__ == "__main__":
    unittest.main()
