"""Waiting for what must come, and saying what was expected and seen when it does not."""

import contextlib
import time

# Generous bounds for what must come: they only end a wait that would otherwise never end,
# so a busy machine never reaches them.
WAIT = 30.0  # seconds for something the program or a helper must do
START_TIMEOUT = 60.0  # seconds for one piece of the desktop to come up
STOP_TIMEOUT = 5.0  # seconds a process gets after SIGTERM before SIGKILL
COMMAND_TIMEOUT = 30.0  # seconds for one helper command (xdotool, pactl ...)

# What a desktop saw last (its X and accessibility events), each a callable giving a text:
# every wait that times out tells it after what it waited for.
_witnesses = []


@contextlib.contextmanager
def witness(describe):
    """While the block runs, timeouts tell describe()'s text (what a desktop saw last)."""
    _witnesses.append(describe)
    try:
        yield
    finally:
        _witnesses.remove(describe)


def timed_out(timeout, expected, seen):
    """The AssertionError of a wait that ended: what it waited for, its last value, and the
    last events the desktops saw."""
    told = []
    for describe in _witnesses:
        try:
            told.append(describe())
        except Exception as error:  # a desktop that is going: say so, keep the message
            told.append(f"({type(error).__name__} while reading the last events: {error})")
    events = "".join(f"\n{text}" for text in told)
    return AssertionError(f"timed out after {timeout:g} s waiting for {expected}; "
                          f"last seen: {seen}{events}")


def wait_for(read, accept=bool, timeout=WAIT, interval=0.05, expected="the condition",
             idle=None):
    """Calls read() until accept(value) holds and returns that value.

    Between two reads it calls idle(interval) when given (which returns early when an event
    came that may have changed the value), else sleeps for interval. An exception raised by
    read() counts as "not yet". On timeout raises AssertionError naming what was expected, the
    last value (or error) seen and the desktop's last events.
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
            raise timed_out(timeout, expected, seen)
        (idle or time.sleep)(interval)
