"""Start-up: from launch to the main window mapped, and to the tray icon shown in trayer."""

import time

from launch import launched

TIMEOUT = 15.0


def launch_once(desktop, watcher, binary, name, env, window=True):
    """{"window_ms": ..., "tray_ms": ...}: ms from one launch to the main window viewable
    and to the tray icon viewable; without window (a program that starts in the tray only),
    the tray icon alone."""
    keys = {True: "tray_ms", False: "window_ms"} if window else {True: "tray_ms"}
    since = len(watcher.mappings)
    with launched(desktop, binary, name, env) as program:
        found = {}
        deadline = program.started + TIMEOUT
        while len(found) < len(keys):
            mapping = watcher.wait(lambda m: m.pid == program.pid and m.in_tray in keys
                                   and keys[m.in_tray] not in found,
                                   timeout=deadline - time.monotonic(), since=since)
            if mapping is None:
                raise RuntimeError(f"{name} showed only {sorted(found)} of {sorted(keys.values())}"
                                   f" within {TIMEOUT:g} s of its launch; its log:\n"
                                   f"{program.log()}")
            found[keys[mapping.in_tray]] = (mapping.monotonic - program.started) * 1000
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
