"""Start-up: from the launch to the tray icon shown in trayer, to the main window viewable, and to
the main window's first complete paint (X Damage: every pixel of it drawn since its map)."""

import time

from programs import launched
from xevents import PAINTED, VIEWABLE

TIMEOUT = 15.0
# What is timed: (kind of event, in the tray) for each figure.
FIGURES = {"tray_ms": (VIEWABLE, True), "window_ms": (VIEWABLE, False),
           "paint_ms": (PAINTED, False)}


def launch_once(desktop, watcher, binary, name, env, window=True):
    """{figure: ms from the launch}, of FIGURES; without window (a program that starts in the
    tray only), the tray icon alone."""
    wanted = {key: what for key, what in FIGURES.items() if window or key == "tray_ms"}
    since = watcher.mark()
    with launched(desktop, binary, name, env) as run:
        found = {}
        deadline = run.started + TIMEOUT
        for key, (kind, in_tray) in wanted.items():
            try:
                event = watcher.wait(lambda e: e.pid == run.pid and e.kind == kind
                                     and e.in_tray == in_tray, since,
                                     max(0.0, deadline - time.monotonic()), f"{name}'s {key}")
            except AssertionError as error:
                raise RuntimeError(f"{name} showed only {sorted(found)} of {sorted(wanted)} "
                                   f"within {TIMEOUT:g} s of its launch ({error}); its log:\n"
                                   f"{run.log()}") from None
            found[key] = (event.monotonic - run.started) * 1000
    return found


def measure(desktop, watcher, programs, launches, env, tray_only=()):
    """programs: {name: binary}. Launches them in turn, after one launch each not counted;
    those named in tray_only show no window at start and are timed to their tray icon only."""
    times = {name: {} for name in programs}
    for round_number in range(launches + 1):
        for name, binary in programs.items():
            found = launch_once(desktop, watcher, binary, name, env, name not in tray_only)
            if round_number > 0:  # the first warms the caches of the disk and the fonts
                for key, milliseconds in found.items():
                    times[name].setdefault(key, []).append(milliseconds)
            time.sleep(0.3)
    return times
