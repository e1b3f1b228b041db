"""Start-up: from launch to the main window mapped, and to the tray icon shown in trayer."""

import time

from launch import launched

TIMEOUT = 15.0


def launch_once(desktop, watcher, binary, name, env):
    """(ms to the main window viewable, ms to the tray icon viewable) of one launch."""
    since = len(watcher.mappings)
    with launched(desktop, binary, name, env) as program:
        found = {}
        deadline = program.started + TIMEOUT
        while len(found) < 2:
            mapping = watcher.wait(lambda m: m.pid == program.pid and m.in_tray not in found,
                                   timeout=deadline - time.monotonic(), since=since)
            if mapping is None:
                raise RuntimeError(f"{name} showed {sorted(found)} (True: tray icon) within "
                                   f"{TIMEOUT:g} s of its launch; its log:\n{program.log()}")
            found[mapping.in_tray] = (mapping.monotonic - program.started) * 1000
    return found[False], found[True]


def measure(desktop, watcher, programs, launches, env):
    """programs: {name: binary}. Launches them in turn, after one launch each not counted."""
    times = {name: {"window_ms": [], "tray_ms": []} for name in programs}
    for round_number in range(launches + 1):
        for name, binary in programs.items():
            window, tray = launch_once(desktop, watcher, binary, name, env)
            if round_number > 0:  # the first warms the caches of the disk and the fonts
                times[name]["window_ms"].append(window)
                times[name]["tray_ms"].append(tray)
            time.sleep(0.3)
    return times
