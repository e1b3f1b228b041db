"""A countdown hidden in the tray, with nothing reading its labels (the desktop has no
accessibility bus): the program does not tick, it sleeps on a timer of the wall clock armed for
the end second, which the kernel also ends whenever the clock is set; its notice comes in that
second. Where the kernel refuses such a timer (a preloaded library refuses it, as an old kernel
or a container's filter would), the program ticks as it does on view, says nothing, and its
notice comes in the end second too. Both count the same real minute, side by side."""

import math
import os
import re
import time
import unittest

from steepora_e2e import steepora
from steepora_e2e.desktop import Desktop
from steepora_e2e.steepora import NOTICE_TITLE
from steepora_e2e.waiting import WAIT

MINUTE = 60
TIMER_FIELDS = re.compile(r"clockid: (\d+).*settime flags: (\d+).*it_value: \((\d+), (\d+)\)",
                          re.S)


def wall_clock_timers(pid):
    """The program's timerfds as (clock id, settime flags, seconds to go until they expire)."""
    timers = []
    folder = f"/proc/{pid}/fd"
    for name in os.listdir(folder):
        try:
            if os.readlink(os.path.join(folder, name)) != "anon_inode:[timerfd]":
                continue
            with open(f"/proc/{pid}/fdinfo/{name}") as file:
                fields = TIMER_FIELDS.search(file.read())
        except FileNotFoundError:  # closed meanwhile
            continue
        clock, flags, seconds, nanoseconds = (int(field) for field in fields.groups())
        timers.append((clock, flags, seconds + nanoseconds / 1e9))
    return timers


class HiddenCountdownTest(unittest.TestCase):
    def start(self, desktop, env=None):
        mark = desktop.display.events.mark()
        program = steepora.start(desktop, env=env)
        self.addCleanup(program.kill)
        program.wait_until_in_tray(mark)
        return program

    def test_a_hidden_countdown_sleeps_until_its_end_second_or_ticks_where_it_cannot(self):
        with Desktop(accessibility=False, sound=False) as desktop:
            sleeping = self.start(desktop)
            ticking = self.start(desktop,
                                 {"LD_PRELOAD": os.environ["STEEPORA_REFUSE_CLOCK_CANCEL"]})
            mark = desktop.display.events.mark()
            started = {}
            for program in (sleeping, ticking):
                # The times between which it read its clock for the end.
                started[program.pid] = program.choose_from_tray_menu("Start")
                program.wait_for_cup("green")

            # CLOCK_REALTIME (0), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET (3), the end ahead.
            armed = wall_clock_timers(sleeping.pid)
            self.assertEqual([(clock, flags) for clock, flags, _ in armed], [(0, 3)], armed)
            self.assertLessEqual(armed[0][2], MINUTE + 1)
            self.assertGreater(armed[0][2], MINUTE - 10)
            self.assertEqual([timer for timer in wall_clock_timers(ticking.pid) if timer[2]], [])

            for name, program in (("sleeping", sleeping), ("ticking", ticking)):
                with self.subTest(name):
                    first, last = started[program.pid]
                    end_begins, end_over = math.floor(first) + MINUTE, math.floor(last) + MINUTE + 1
                    notice = desktop.display.wait_until_shown(
                        NOTICE_TITLE, program.pid, since=mark,
                        timeout=WAIT + max(0.0, end_over - time.time()))
                    self.assertGreaterEqual(notice.server_time, end_begins,
                                            "expected no notice before the end second")
                    self.assertLess(notice.server_time, end_over,
                                    "expected the notice within the end second; it came "
                                    f"{notice.server_time - end_begins:.3f} s after it began")
                    program.wait_for_cup("red")
                    self.assertEqual(os.path.getsize(program.stderr_path), 0,
                                     f"expected the program to say nothing:\n{program.stderr()}")
                    self.assertEqual(desktop.display.windows(pid=program.pid), [notice.window],
                                     "expected the notice and no other window")


if __name__ == "__main__":
    unittest.main()
