"""The program's wall clock set by libfaketime, and its HH:MM:SS texts.

    clock = desktop.fake_clock()
    program = steepora.start_in_tray(desktop, env=clock.env())
    clock.set_ahead(54)                # a 1-minute countdown just started ends in ~6 s
    clock.wait_until_shown(program.clock_label)
"""

import os
import re
import time

from .waiting import WAIT, wait_for

FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
CLOCK_TEXT = re.compile(r"\d\d:\d\d:\d\d")
DAY = 24 * 3600


def clock_seconds(text):
    """The second of the day a clock text names."""
    hours, minutes, seconds = (int(part) for part in text.split(":"))
    return hours * 3600 + minutes * 60 + seconds


def clock_text(seconds):
    return f"{seconds // 3600 % 24:02}:{seconds // 60 % 60:02}:{seconds % 60:02}"


def local_seconds(moment=None):
    """The local second of the day at a wall-clock moment (time.time() by default)."""
    now = time.localtime(time.time() if moment is None else moment)
    return now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec


def seconds_between(later, earlier):
    """later - earlier in seconds of the day, across midnight: -43200 to 43199."""
    return (later - earlier + DAY // 2) % DAY - DAY // 2


def use_time_zone(name):
    """Makes this process, and so every program the desktop starts, use that time zone.

    FakeClock's helpers compare the program's clock with this process's local time, so both
    must follow the same rules.
    """
    os.environ["TZ"] = name
    time.tzset()


def local_moment(text, summer_time=None):
    """The moment (as time.time()) at which the local clock shows text ("YYYY-MM-DD hh:mm:ss").

    summer_time picks one of the two moments of an hour that the clock shows twice in autumn
    (True: the first, still in summer time); None lets the zone's rules decide.
    """
    fields = time.strptime(text, "%Y-%m-%d %H:%M:%S")
    dst = -1 if summer_time is None else int(summer_time)
    moment = time.mktime((*fields[:8], dst))
    shown = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(moment))
    if shown != text:
        raise ValueError(f"the local clock never shows {text} (it would show {shown})")
    return moment


class FakeClock:
    """The started program's wall clock, set ahead of the real one by libfaketime, which reads
    the offset from a timestamp file.

    By default libfaketime reads the file again at most once a second, so a change shows within
    about a second; env(every_reading=True) makes it read the file at each reading of the clock.
    Whole seconds keep the program's tick where it was in the second. Only the wall clock moves:
    Qt's timers run on the monotonic clock, left real.
    """

    def __init__(self, path):
        self.path = path
        self.ahead = 0
        self._write()

    def _write(self):
        with open(self.path + ".new", "w") as file:
            file.write(f"{self.ahead:+d}\n")
        os.replace(self.path + ".new", self.path)

    def env(self, env=None, every_reading=False):
        """Variables that run a started program on this clock (for start_program's env)."""
        cache = {"FAKETIME_NO_CACHE": "1", "FAKETIME_CACHE_DURATION": None} if every_reading \
            else {"FAKETIME_NO_CACHE": None, "FAKETIME_CACHE_DURATION": "1"}
        return dict(env or {}, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME=None,
                    FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_DONT_FAKE_MONOTONIC="1", **cache)

    def set_ahead(self, seconds):
        self.ahead = int(seconds)
        self._write()

    def set_to(self, moment):
        """Sets the clock so that the program's clock shows moment now (to within half a second;
        whole seconds of offset keep the program's tick where it was in the second)."""
        self.set_ahead(round(moment - time.time()))

    def now(self):
        """The program's wall-clock time, as time.time() would give it there."""
        return time.time() + self.ahead

    def real_moment(self, moment):
        """When, in real time, the program's clock reaches moment at its present offset."""
        return moment - self.ahead

    def real_time_of(self, text):
        """The real wall-clock moment at which the program's clock turns to text (the nearest
        such moment, up to half a day away)."""
        real = time.time()
        fake = real + self.ahead
        return real - fake % 1 + seconds_between(clock_seconds(text), local_seconds(fake))

    def wait_until_shown(self, clock_label, timeout=WAIT):
        """Waits until the program's clock label shows the time this far ahead."""
        def offset():
            shown = clock_seconds(clock_label.name)
            return seconds_between(shown, local_seconds(time.time() + self.ahead))

        # Read just before the label turns to the next second, it is one second behind.
        wait_for(offset, lambda seen: seen in (0, -1), timeout, interval=0.1,
                 expected=f"the program's clock label {self.ahead:+d} s off the real clock "
                          "(shown minus expected, in seconds)")
