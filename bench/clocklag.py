"""How long after a wall-clock second begins the clock label names it, seen over AT-SPI."""

import contextlib
import time

from gi.repository import GLib

from clocktext import CLOCK_TEXT, second_start
from figures import summary
from programs import PROGRAM, launched
from steepora_e2e.processes import Program
from steepora_e2e.steepora import Steepora

CLOCK_DESCRIPTION = "Aktuelle Uhrzeit"
# The reference's tray menu item that shows its window (the program's is "Options", whose clock
# ticks only while it is on view).
SHOW_WINDOW = "Show"


def _listen(atspi, pids, seconds):
    """(receipt time, pid, new name) of every accessible-name change of the pids' programs."""
    changes = []

    def on_change(event):
        received = time.time()
        with contextlib.suppress(Exception):  # the object went away meanwhile
            source = event.source
            pid = source.get_process_id()
            if pid in pids:
                changes.append((received, pid, source.get_name() or ""))

    listener = atspi.EventListener.new(on_change)
    listener.register("object:property-change:accessible-name")
    try:
        loop = GLib.MainLoop()
        GLib.timeout_add(int(seconds * 1000), loop.quit)
        loop.run()
    finally:
        listener.deregister("object:property-change:accessible-name")
    return changes


def _round_trips(label, count=100):
    """Milliseconds for reading the label's name over the bus (the cache is off)."""
    times = []
    for _ in range(count):
        begun = time.perf_counter()
        label.accessible.get_name()
        times.append((time.perf_counter() - begun) * 1000)
    return times


def measure(desktop, programs, seconds, env):
    """programs: {name: binary}, run side by side for `seconds` of listening."""
    with contextlib.ExitStack() as stack:
        running = {name: stack.enter_context(launched(
            desktop, binary, name, env, kind=Steepora if name == PROGRAM else Program))
            for name, binary in programs.items()}
        labels = {}
        for name, run in running.items():
            if name == PROGRAM:
                run.program.come_up(run.mark)
                labels[name] = run.program.clock_label
            else:
                application = desktop.accessibility.application(run.pid, timeout=15.0)
                labels[name] = application.find(description=CLOCK_DESCRIPTION, timeout=10.0)
        time.sleep(1.0)  # past the first tick, which sends the window to the tray
        for name, run in running.items():
            if name == PROGRAM:
                run.program.show_main_window()
            else:
                desktop.tray.choose(run.pid, SHOW_WINDOW)
        time.sleep(1.0)
        changes = _listen(desktop.accessibility.atspi, {p.pid for p in running.values()},
                          seconds)
        results = {}
        for name, run in running.items():
            lags = [(received - second_start(text, received)) * 1000
                    for received, pid, text in changes
                    if pid == run.pid and CLOCK_TEXT.fullmatch(text)]
            results[name] = {"lag_ms": summary(lags),
                             "seconds_listened": seconds,
                             "round_trip_ms": summary(_round_trips(labels[name]))}
    return results
