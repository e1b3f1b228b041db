"""Resident memory idle in the tray, and CPU time and wake-ups while idle and while counting."""

import contextlib
import time

import procfs
from launch import launched

# Keys in the program's tray menu (opened by the mouse, no item active yet): Down walks from
# the top, skipping separators; Up from the bottom.
CHOOSE_15_MINUTES = ("Down",) * 6 + ("Return",)
START_OR_STOP = ("Up", "Up", "Return")


def _use_tray_menu(desktop, pid, keys):
    desktop.click(*desktop.window_centre(desktop.find_tray_icon(pid)), button=3)
    time.sleep(0.6)  # the menu opens; a second right-click sooner would be a double click
    desktop.run(["xdotool", "key", *keys])
    time.sleep(0.6)


def _cup_is_green(desktop, pid):
    icon = desktop.screenshot().crop(desktop.window_geometry(desktop.find_tray_icon(pid)))
    green = icon.share(lambda c: c[1] > c[0] + 60)
    red = icon.share(lambda c: c[0] > c[1] + 60)
    return green > red


def _cost(pid, seconds):
    before = procfs.usage(pid)
    time.sleep(seconds)
    spent = procfs.usage(pid).since(before)
    return _summarise(spent, seconds)


def measure(desktop, programs, settle, window, env, counting_name=None):
    """programs: {name: binary}, run side by side; counting_name: the one to count with."""
    results = {name: {} for name in programs}
    with contextlib.ExitStack() as stack:
        running = {name: stack.enter_context(launched(desktop, binary, name, env))
                   for name, binary in programs.items()}
        for program in running.values():
            desktop.find_tray_icon(program.pid, timeout=15.0)
        time.sleep(max(0.0, min(p.started for p in running.values()) + settle - time.monotonic()))
        for name, program in running.items():
            results[name]["rss_kib"] = procfs.resident_kib(program.pid)
            results[name]["threads"] = len(procfs.usage(program.pid).threads)
            results[name]["rss_after_s"] = time.monotonic() - program.started
        if window:
            idle = {name: procfs.usage(p.pid) for name, p in running.items()}
            time.sleep(window)
            for name, program in running.items():
                spent = procfs.usage(program.pid).since(idle[name])
                results[name]["idle"] = _summarise(spent, window)
        if counting_name and window:
            pid = running[counting_name].pid
            start_counting(desktop, pid)
            results[counting_name]["counting"] = _cost(pid, window)
            check_still_counting(desktop, pid)
    return results


def start_counting(desktop, pid):
    """Starts a 15-minute countdown of the program from its tray menu."""
    _use_tray_menu(desktop, pid, CHOOSE_15_MINUTES)
    _use_tray_menu(desktop, pid, START_OR_STOP)
    if not _cup_is_green(desktop, pid):
        raise RuntimeError("the tray menu did not start a countdown (the cup is not green)")


def check_still_counting(desktop, pid):
    if not _cup_is_green(desktop, pid):
        raise RuntimeError("the countdown ended while its cost was measured")


def _summarise(spent, seconds):
    per_minute = 60.0 / seconds
    return {"seconds": seconds,
            "cpu_ms": spent.cpu_seconds * 1000,
            "runtime_ms": spent.runtime_seconds * 1000,
            "cpu_ms_per_minute": spent.cpu_seconds * 1000 * per_minute,
            "runtime_ms_per_minute": spent.runtime_seconds * 1000 * per_minute,
            "wakeups_per_minute": spent.switches * per_minute,
            "main_thread_wakeups_per_minute": spent.main_switches * per_minute,
            "threads_ended": spent.threads_ended}
