"""Waiting for what must come, and saying what was expected and seen when it does not."""

import time

# Generous bounds for what must come: they only end a wait that would otherwise never end,
# so a busy machine never reaches them.
WAIT = 30.0  # seconds for something the program or a helper must do
START_TIMEOUT = 60.0  # seconds for one piece of the desktop to come up
STOP_TIMEOUT = 5.0  # seconds a process gets after SIGTERM before SIGKILL
COMMAND_TIMEOUT = 30.0  # seconds for one helper command (xdotool, pactl ...)


def wait_for(read, accept=bool, timeout=WAIT, interval=0.05, expected="the condition",
             idle=None):
    """Calls read() until accept(value) holds and returns that value.

    Between two reads it calls idle(interval) when given (which returns early when an event
    came that may have changed the value), else sleeps for interval. An exception raised by
    read() counts as "not yet". On timeout raises AssertionError naming what was expected and
    the last value (or error) seen.
    """
    deadline = time.monotonic() + timeout
    seen = "nothing (never read)"
    while True:
        try:
            value = read()
            if accept(value):
                return value
            seen = repr(value)
        except Exception as error:  # not there yet: report it if it lasts
            seen = f"{type(error).__name__}: {error}"
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {expected}; "
                                 f"last seen: {seen}")
        (idle or time.sleep)(interval)
