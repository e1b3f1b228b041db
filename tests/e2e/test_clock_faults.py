"""The real program's clock moved under it, on a virtual desktop: a countdown across midnight,
the clock set forward past the end and set back before it, the changes to and from summer time
during a countdown, and the program stopped while minutes pass over its end.

The program runs under libfaketime with its wall clock set to the moments the tests need (its
timers keep the real monotonic clock). The program and this test follow the rules of
Europe/Berlin, whose clocks go from 01:59:59 to 03:00:00 on 29 March 2026 and from 02:59:59
back to 02:00:00 on 25 October 2026. The end of a countdown is a moment of the wall clock,
shown as its time of day: the alarm comes with the first tick at or past it, whatever the
clock did meanwhile; a change to or from summer time moves it not at all."""

import os
import signal
import time
import unittest
from typing import NamedTuple, Optional

from steepora_e2e import clock, steepora
from steepora_e2e.clock import (clock_seconds, clock_text, local_moment, local_seconds,
                                seconds_between)
from steepora_e2e.desktop import Desktop
from steepora_e2e.waiting import WAIT, wait_for

clock.use_time_zone("Europe/Berlin")


class Crossing(NamedTuple):
    """A countdown started from the main window that the clock carries across a change of the
    day or of summer time: run over the change tick by tick, then moved on to just before the
    end. The times are local; summer_time (True, False, or None: the zone's rules decide)
    picks one of an hour shown twice, before the change and after it."""
    preset: Optional[str]  # chosen in the tray menu first; None: the length as it is
    day: str
    start: str  # the second Start is pressed in
    end: str  # what ETIME shows for it, the second the alarm comes in
    before_change: str  # the clock set to this moment, a few seconds before the change
    after_change: str  # a second the clock label shows after the change
    before_end: str  # the clock set to this moment, a few seconds before the end
    summer_time_before: Optional[bool] = None
    summer_time_after: Optional[bool] = None


ACROSS_MIDNIGHT = Crossing("15 Min", "2026-12-18", "23:50:10", end="00:05:10",
                           before_change="2026-12-18 23:59:58", after_change="00:00:00",
                           before_end="2026-12-19 00:05:07")
# 5 minutes from 01:58:00 winter time end at 03:03:00 summer time, 5 minutes later.
INTO_SUMMER_TIME = Crossing("5 Min ()", "2026-03-29", "01:58:00", end="03:03:00",
                            before_change="2026-03-29 01:59:58", after_change="03:00:01",
                            before_end="2026-03-29 03:02:57")
# A minute from 02:59:40 summer time ends at 02:00:40 winter time, a minute later.
OUT_OF_SUMMER_TIME = Crossing(None, "2026-10-25", "02:59:40", end="02:00:40",
                              before_change="2026-10-25 02:59:58", after_change="02:00:01",
                              before_end="2026-10-25 02:00:37", summer_time_before=True,
                              summer_time_after=False)


class ClockFaultsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(sound=False))

    def start(self):
        clock = self.desktop.fake_clock()
        program = steepora.start_in_tray(self.desktop, env=clock.env(every_reading=True))
        self.addCleanup(program.kill)
        return program, clock

    # -- helpers -------------------------------------------------------------------------------

    def put_clock_at(self, program, clock, text, summer_time=None):
        """Sets the program's clock to the local time text and waits until its label shows it."""
        moment = local_moment(text, summer_time)
        clock.set_to(moment)
        clock.wait_until_shown(program.clock_label)
        return moment

    def start_at(self, program, clock, day, second_text, end_text, summer_time=None, attempts=3):
        """Presses Start (the main window shown) while the clock shows second_text on day, and
        checks that ETIME shows end_text. A press this process made too late for that second
        (it came after the clock turned on) is taken back and made again."""
        for _ in range(attempts):
            since = program.mark()
            self.put_clock_at(program, clock,
                              f"{day} {clock_text(clock_seconds(second_text) - 1)}", summer_time)
            program.wait_for_clock_text(second_text, timeout=WAIT)
            program.start_stop.press()
            readings, _ = program.clock_until_start_stop(since, "Stop")
            if readings[-1][1] == second_text:
                wait_for(lambda: program.end_label.name, lambda text: text == end_text,
                         timeout=WAIT, expected=f"ETIME to show {end_text} for a countdown "
                                                f"started at {second_text}")
                return
            program.start_stop.press()
            wait_for(lambda: program.start_stop.name, lambda name: name == "Start",
                     expected="STB to read 'Start' after Stop")
        self.fail(f"expected Start pressed in the second {second_text} in {attempts} attempts")

    def assert_counting_to(self, program, end_text):
        self.assertEqual(program.start_stop.name, "Stop", "expected the countdown still running")
        self.assertEqual(program.end_label.name, end_text)
        self.assertEqual(program.notices(), [], "expected no notice yet")

    def expect_alarm_in_second(self, program, since, second_text, timeout=WAIT):
        """Watches for the alarm after the mark since and checks it came in second_text;
        returns the Alarm."""
        alarm = program.watch_for_alarm(since, timeout=timeout)
        self.assert_alarm_in_second(alarm, second_text)
        return alarm

    def assert_alarm_in_second(self, alarm, second_text):
        """The alarm came in the tick that showed second_text: after the clock label turned to
        it and before it turned on (watch_for_alarm waited for the notice it shows)."""
        self.assertEqual(alarm.second, second_text, "expected the alarm in the second "
                                                    f"{second_text}; the clock showed "
                                                    f"{[text for _, text in alarm.readings]}")

    def cross(self, program, clock, crossing):
        """Runs the countdown of a Crossing to its alarm: it counts over the change and fires
        once, in its end second."""
        if crossing.preset is not None:
            program.choose_from_tray_menu(crossing.preset)
        program.show_main_window()
        self.start_at(program, clock, crossing.day, crossing.start, end_text=crossing.end,
                      summer_time=crossing.summer_time_before)
        self.put_clock_at(program, clock, crossing.before_change, crossing.summer_time_before)
        program.wait_for_clock_text(crossing.after_change)
        self.assert_counting_to(program, crossing.end)
        since = program.mark()
        self.put_clock_at(program, clock, crossing.before_end, crossing.summer_time_after)
        self.assert_counting_to(program, crossing.end)
        self.expect_alarm_in_second(program, since, crossing.end)
        self.assert_fired_once(program)

    def assert_fired_once(self, program):
        self.assertEqual(program.start_stop.name, "Start", "expected idle after the alarm")
        program.close_notice()
        time.sleep(1.5)
        self.assertEqual(program.notices(), [], "expected no second alarm")

    # -- tests ---------------------------------------------------------------------------------

    def test_a_countdown_across_midnight_fires_at_its_time_of_day(self):
        self.cross(*self.start(), ACROSS_MIDNIGHT)

    def test_the_clock_set_forward_past_the_end_fires_at_the_next_tick(self):
        program, clock = self.start()
        program.choose_from_tray_menu("Start")
        end_text = program.end_time_shown(clock.now)
        time.sleep(1.0)
        self.assert_counting_to(program, end_text)

        since = program.mark()
        clock.set_ahead(clock.ahead + 90)  # half a minute past the end
        alarm = program.watch_for_alarm(since)
        first_past = self.first_reading_past(alarm.readings, end_text)
        self.assert_alarm_in_second(alarm, first_past)
        self.assertGreaterEqual(seconds_between(clock_seconds(first_past),
                                                clock_seconds(end_text)), 25)
        self.assert_fired_once(program)

    def test_the_clock_set_back_fires_only_when_it_reaches_the_end_again(self):
        program, clock = self.start()
        for step_back in (3600, 5):
            with self.subTest(step_back=step_back):
                program.choose_from_tray_menu("Start")
                end_text = program.end_time_shown(clock.now)
                since = program.mark()
                end_moment = clock.now() - clock.now() % 1 + seconds_between(
                    clock_seconds(end_text), local_seconds(clock.now()))
                clock.set_to(end_moment - 2)
                clock.wait_until_shown(program.clock_label)
                end_at = clock.real_moment(end_moment)  # had the clock been left alone
                clock.set_ahead(clock.ahead - step_back)
                clock.wait_until_shown(program.clock_label)

                if step_back > 60:  # nothing at the end's real moment; then brought forward
                    time.sleep(max(0.0, end_at + 1.0 - time.time()))
                    self.assert_counting_to(program, end_text)
                    clock.set_to(end_moment - 2)
                    clock.wait_until_shown(program.clock_label)
                alarm = self.expect_alarm_in_second(program, since, end_text, timeout=WAIT)
                self.assertGreaterEqual(alarm.at, max(end_at, clock.real_moment(end_moment)),
                                        "expected no alarm before the clock reached the end")
                self.assert_fired_once(program)

    def test_into_summer_time_a_countdown_takes_its_minutes(self):
        self.cross(*self.start(), INTO_SUMMER_TIME)

    def test_out_of_summer_time_a_countdown_takes_its_minutes_and_fires_once(self):
        program, clock = self.start()
        # A minute that ends in the hour shown twice fires the first time the clock shows it.
        # Set while the program is idle in the tray, where its tick stands still: Start reads it.
        clock.set_to(local_moment("2026-10-25 02:58:40", True))
        program.choose_from_tray_menu("Start")
        clock.wait_until_shown(program.clock_label)
        first_end = program.end_time_shown(clock.now)
        self.assertTrue(first_end.startswith("02:59:"), first_end)
        since = program.mark()
        self.put_clock_at(program, clock, f"2026-10-25 {clock_text(clock_seconds(first_end) - 3)}",
                          summer_time=True)
        self.expect_alarm_in_second(program, since, first_end)
        program.close_notice()
        self.cross(program, clock, OUT_OF_SUMMER_TIME)

    def test_a_program_stopped_while_minutes_pass_its_end_fires_within_a_second_of_continuing(self):
        program, clock = self.start()
        end_at = program.start_countdown_ending_soon(clock, lead=5.0)
        end_text = program.end_label.name
        time.sleep(max(0.0, end_at - 1.5 - time.time()))
        since = program.mark()
        os.kill(program.pid, signal.SIGSTOP)
        self.addCleanup(self.continue_process, program.pid)
        clock.set_ahead(clock.ahead + 300)  # five minutes pass on the program's clock meanwhile
        time.sleep(max(0.0, end_at + 4.0 - time.time()))
        self.assertEqual(program.notices(), [], "expected nothing from a stopped program")
        os.kill(program.pid, signal.SIGCONT)
        continued = time.time()
        alarm = program.watch_for_alarm(since)
        # Its first tick after SIGCONT is the first past the end: the alarm comes in it.
        self.assert_alarm_in_second(alarm, self.first_reading_past(alarm.readings, end_text))
        self.assertLessEqual(alarm.at - continued, 1.0,
                             "expected the alarm within a second of SIGCONT; it took "
                             f"{alarm.at - continued:.2f} s")
        late = seconds_between(clock_seconds(alarm.second), clock_seconds(end_text))
        self.assertTrue(300 <= late <= 310, f"expected the alarm five minutes after the end "
                                            f"{end_text} by the clock, saw {alarm.second}")
        self.assert_fired_once(program)

    @staticmethod
    def first_reading_past(readings, end_text):
        """The first clock text at or past end_text among the readings (one not read counts:
        it may have been)."""
        for _, text in readings:
            if text is None or seconds_between(clock_seconds(text), clock_seconds(end_text)) >= 0:
                return text
        return None

    @staticmethod
    def continue_process(pid):
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    unittest.main()
