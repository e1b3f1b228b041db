"""Resident memory idle in the tray, and CPU time and wake-ups idle and counting.

The programs run side by side: their memory after a while idle and after the tray menu was
opened once, then their CPU time and context switches over a window idle. Then the program
alone, idle again after a countdown has run, and after a sound was played; and the program and
KTeaTime, each counting down 15 minutes.
"""

import contextlib
import time

import procfs
from programs import KTEATIME, PROGRAM, launched
from steepora_e2e.cups import cup_colours, is_green_cup, is_red_cup
from steepora_e2e.processes import mapped_files
from steepora_e2e.sound import tone

TIMEOUT = 15.0
MAIN_TITLE = "Steepora 1.0"
# Keys in the program's tray menu (opened by the mouse, no item active yet): Down walks from
# the top, skipping separators; Up from the bottom.
OPTIONS = ("Down", "Return")
CHOOSE_15_MINUTES = ("Down",) * 6 + ("Return",)
START_OR_STOP = ("Up", "Up", "Return")
# The middle of the main window's "Play" button, in the window (GroupBox2 at 192, 88; the button
# at 136, 48 in it, 89 x 22).
PLAY = (192 + 136 + 44, 88 + 48 + 11)
MEMORY = ("VmRSS", "RssAnon")
BEFORE = "before"  # an earlier build of the program


def _use_tray_menu(desktop, pid, keys):
    desktop.click(*desktop.window_centre(desktop.find_tray_icon(pid)), button=3)
    time.sleep(0.6)  # the menu opens; a second right-click sooner would be a double click
    desktop.run(["xdotool", "key", *keys])
    time.sleep(0.6)


def _cup(desktop, pid):
    return cup_colours(desktop.tray_icon_picture(pid))


def _resident(pid):
    reading = procfs.resident_kib(pid)
    return {name: reading[name] for name in MEMORY}


def _cost(running, seconds):
    """{name: figures} of the running programs over the next seconds."""
    before = {name: procfs.usage(run.pid) for name, run in running.items()}
    time.sleep(seconds)
    return {name: _summarise(procfs.usage(run.pid).since(before[name]), seconds)
            for name, run in running.items()}


def side_by_side(desktop, programs, settle, window, env):
    """programs: {name: binary}, run side by side. Memory after settle seconds and after the
    tray menu was opened once; CPU time and wake-ups over window seconds idle right after that
    ("after_menu", Qt's clean-up after a paint in it), and over the next window seconds
    ("idle")."""
    results = {name: {} for name in programs}
    with contextlib.ExitStack() as stack:
        running = {name: stack.enter_context(launched(desktop, binary, name, env))
                   for name, binary in programs.items()}
        for run in running.values():
            desktop.find_tray_icon(run.pid, timeout=TIMEOUT)
        time.sleep(max(0.0, max(r.started for r in running.values()) + settle - time.monotonic()))
        for name, run in running.items():
            results[name]["memory_kib"] = _resident(run.pid)
            results[name]["threads"] = len(procfs.usage(run.pid).threads)
        for name, run in running.items():
            desktop.click(*desktop.window_centre(desktop.find_tray_icon(run.pid)), button=3)
            time.sleep(0.8)  # the menu opens and draws
            desktop.run(["xdotool", "key", "Escape"])
            time.sleep(0.6)
            results[name]["memory_kib_after_menu"] = _resident(run.pid)
        if window:
            for key in ("after_menu", "idle"):
                for name, spent in _cost(running, window).items():
                    results[name][key] = spent
    return results


def program_after_use(desktop, binary, settle, window, cleanup, env):
    """The program alone: idle after a countdown was started and stopped from the tray menu,
    and after a sound was played by "Play" (the window shown by "Options", then closed), each
    from cleanup seconds after the last paint on (Qt trims its caches 30 s after one)."""
    results = {}
    with launched(desktop, binary, PROGRAM, env, files={"sound.wav": tone(0.3, 880)}) as run:
        pid = run.pid
        desktop.find_tray_icon(pid, timeout=TIMEOUT)
        time.sleep(max(0.0, run.started + settle - time.monotonic()))
        start_counting(desktop, pid)
        _use_tray_menu(desktop, pid, START_OR_STOP)
        if not is_red_cup(_cup(desktop, pid)):
            raise RuntimeError("the tray menu did not stop the countdown (the cup is not red)")
        time.sleep(cleanup)
        results["after_countdown"] = _cost({PROGRAM: run}, window)[PROGRAM]
        _use_tray_menu(desktop, pid, OPTIONS)
        [main_window] = desktop.windows(MAIN_TITLE, pid)
        time.sleep(0.5)  # a press on a window just mapped may go to the window manager
        left, top = desktop.window_geometry(main_window)[:2]
        desktop.click(left + PLAY[0], top + PLAY[1])
        time.sleep(1.0)  # the 0.3 s tone plays
        if not any("libpulse" in path for path in mapped_files(pid)):
            raise RuntimeError("'Play' loaded no sound engine")
        desktop.close_window(main_window)
        desktop.wait_until_viewable(main_window, viewable=False)
        time.sleep(cleanup)
        results["after_sound"] = _cost({PROGRAM: run}, window)[PROGRAM]
    return results


def counting_side_by_side(desktop, program, kteatime, settle, window, env, before=None):
    """The program and KTeaTime side by side, each counting down 15 minutes (the program from
    its tray menu, KTeaTime with its own --time option): CPU time and wake-ups over the window.
    Without kteatime, the program alone; with before (an earlier build), that one too."""
    with contextlib.ExitStack() as stack:
        running = {PROGRAM: stack.enter_context(launched(desktop, program, PROGRAM, env))}
        if before:
            running[BEFORE] = stack.enter_context(launched(desktop, before, BEFORE, env))
        if kteatime:
            running[KTEATIME] = stack.enter_context(
                launched(desktop, kteatime, KTEATIME, env, args=("--time", "900")))
        for run in running.values():
            desktop.find_tray_icon(run.pid, timeout=TIMEOUT)
        # Settled first, as a person would start it: once the start window has gone.
        time.sleep(max(0.0, max(r.started for r in running.values()) + settle - time.monotonic()))
        ours = [name for name in (PROGRAM, BEFORE) if name in running]
        for name in ours:
            start_counting(desktop, running[name].pid)
        spent = _cost(running, window)
        for name in ours:
            check_still_counting(desktop, running[name].pid)
        if KTEATIME in running and running[KTEATIME].ended():
            raise RuntimeError(f"KTeaTime ended while it counted:\n{running[KTEATIME].log()}")
    return spent


def start_counting(desktop, pid):
    """Starts a 15-minute countdown of the program from its tray menu."""
    _use_tray_menu(desktop, pid, CHOOSE_15_MINUTES)
    _use_tray_menu(desktop, pid, START_OR_STOP)
    if not is_green_cup(_cup(desktop, pid)):
        raise RuntimeError("the tray menu did not start a countdown (the cup is not green)")


def check_still_counting(desktop, pid):
    if not is_green_cup(_cup(desktop, pid)):
        raise RuntimeError("the countdown ended while its cost was measured")


def _summarise(spent, seconds):
    per_minute = 60.0 / seconds
    return {"seconds": seconds,
            "cpu_ms_per_minute": spent.runtime_seconds * 1000 * per_minute,
            "ticks_ms_per_minute": spent.cpu_seconds * 1000 * per_minute,
            "wakeups_per_minute": spent.switches * per_minute,
            "main_thread_wakeups_per_minute": spent.main_switches * per_minute,
            "by_thread": {name: {"wakeups_per_minute": round(count * per_minute, 1),
                                 "cpu_ms_per_minute": round(ms * per_minute, 3)}
                          for name, (count, ms) in spent.by_thread.items()},
            "threads_ended": spent.threads_ended}
