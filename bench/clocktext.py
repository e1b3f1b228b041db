"""The moment a clock text "HH:MM:SS" names."""

import math
import re
import time

CLOCK_TEXT = re.compile(r"(\d\d):(\d\d):(\d\d)")
_DAY = 24 * 60 * 60


def second_start(text, now, ahead=0.0):
    """The real time (seconds since the epoch) at which the second named by text began.

    text is read from a program whose local clock runs `ahead` seconds ahead of the real one;
    of the days on which that time of day occurs, the one nearest to `now` (real time) is taken.
    """
    match = CLOCK_TEXT.fullmatch(text)
    if not match:
        raise ValueError(f"not a clock text: {text!r}")
    hour, minute, second = map(int, match.groups())
    program_now = math.floor(now + ahead)
    local = time.localtime(program_now)
    shown = hour * 3600 + minute * 60 + second
    current = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec
    difference = (shown - current + _DAY // 2) % _DAY - _DAY // 2
    return program_now + difference - ahead
